#!/bin/sh
# Fails when a core source (session, sets, data) includes the test host or
# the self-tests. Usage: check_core_independent.sh <src folder>
set -eu
src=$1
hits=$(grep -rnE '#[[:space:]]*include[[:space:]]*"(testhost|selftest)/' \
  "$src/session" "$src/sets" "$src/data" || true)
if [ -n "$hits" ]; then
  echo "core sources include the test host or the self-tests:"
  echo "$hits"
  exit 1
fi
echo "core independent of testhost/ and selftest/"
