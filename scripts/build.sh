#!/usr/bin/env bash
# Configures (once) and builds Vimra with its page and native tests in build/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${VIMRA_BUILD_DIR:-$ROOT/build}"
# The development build carries the test network, so the tests can send the
# program's requests to the loopback fakes (release builds never do).
if [ ! -f "$BUILD/CMakeCache.txt" ] || ! grep -q '^VIMRA_TEST_NETWORK:BOOL=ON$' "$BUILD/CMakeCache.txt"; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIMRA_TEST_NETWORK=ON >/dev/null
fi
cmake --build "$BUILD" -j"$(nproc)"
