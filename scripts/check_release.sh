#!/usr/bin/env bash
# Builds the program as a release is built (no test network, no tests, the
# page taken from ui/dist as the development build left it) and proves that
# the release binary carries none of the test network, while the development
# binary does (so the check looks for the right thing).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEV="${VIMRA_BUILD_DIR:-$ROOT/build}"
REL="${VIMRA_RELEASE_BUILD_DIR:-$ROOT/build-release}"
cmake -S "$ROOT" -B "$REL" -DCMAKE_BUILD_TYPE=Release -DVIMRA_TEST_NETWORK=OFF \
  -DVIMRA_BUILD_TESTS=OFF -DVIMRA_BUILD_UI=OFF >/dev/null
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! cmake --build "$REL" --target vimra -j"$(nproc)" >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi

markers=("test-network.json" "testnätverket" "catch_all" "x-test-callback-line")
for m in "${markers[@]}"; do
  if grep -qaF "$m" "$REL/vimra"; then
    echo "Release-binären innehåller testnätverket ($m)." >&2
    exit 1
  fi
  if ! grep -qaF "$m" "$DEV/vimra"; then
    echo "Utvecklingsbinären saknar testnätverket ($m); kontrollen letar efter fel sak." >&2
    exit 1
  fi
done
echo "Release-binären saknar testnätverket: 1 passed, 0 failed"
