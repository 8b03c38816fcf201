#!/bin/sh
# Installs the Debian packages needed to build and test the library.
# Safe to run more than once. When another package manager run holds the
# lock (an unattended upgrade, another install), it waits for it, up to
# APT_LOCK_WAIT seconds (default 1800), instead of failing.
set -eu

PACKAGES="
  g++
  cmake
  make
  pkg-config
  git
  liblog4cxx-dev
  libcppunit-dev
  libboost-dev
  nlohmann-json3-dev
  clang
  libclang-rt-14-dev
  ninja-build
  python3
"

if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
else
  SUDO="sudo"
fi

LOCK_WAIT=${APT_LOCK_WAIT:-1800}
LOCK_RETRY=${APT_LOCK_RETRY:-10}

# apt-get with its arguments, again while the failure was a lock held by
# someone else. apt-get waits on the dpkg lock itself (DPkg::Lock::Timeout);
# the retry also covers the package lists' lock, which it does not wait on.
apt_get() {
  deadline=$(( $(date +%s) + LOCK_WAIT ))
  errors=$(mktemp)
  while :; do
    status=0
    # shellcheck disable=SC2086
    $SUDO apt-get -o DPkg::Lock::Timeout="$LOCK_WAIT" "$@" </dev/null 2>"$errors" || status=$?
    cat "$errors" >&2
    if [ "$status" -eq 0 ]; then
      rm -f "$errors"
      return 0
    fi
    if ! grep -q -E 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock' "$errors" ||
       [ "$(date +%s)" -ge "$deadline" ]; then
      rm -f "$errors"
      return "$status"
    fi
    echo "setup-debian: another package manager holds the lock; trying again in ${LOCK_RETRY}s" >&2
    sleep "$LOCK_RETRY"
  done
}

export DEBIAN_FRONTEND=noninteractive
apt_get update -q
# shellcheck disable=SC2086
apt_get install -y -q --no-install-recommends $PACKAGES
