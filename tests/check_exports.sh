#!/bin/sh
# Fails when the shared object exports anything outside the public API:
# namespace varnu, the build record (ProductVersion) and registerUnitTests.
set -eu
lib="$1"
bad=$(nm -D --defined-only -C "$lib" | awk '{ $1=""; $2=""; sub(/^  */, ""); print }' |
      grep -v -E '^(typeinfo (name )?for |vtable for |VTT for |construction vtable for |non-virtual thunk to |virtual thunk to )?(varnu::|ProductVersion::|registerUnitTests)' |
      grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' || true)
if [ -n "$bad" ]; then
  echo "symbols exported outside the public API:"
  echo "$bad"
  exit 1
fi
echo "exports OK"
