#!/bin/sh
# Installs the Debian packages needed to build and test the library.
# Safe to run more than once.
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
  python3
"

if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
else
  SUDO="sudo"
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $PACKAGES </dev/null
