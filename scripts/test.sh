#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the native tests
# (ctest; the keyring tests start their own D-Bus session and gnome-keyring,
# the network tests their own loopback fakes), the check that a release build
# carries no test network, the Debian package (built, its contents checked,
# installed and removed again), the page's tests (vitest) and the end-to-end test
# of the real program under Xvfb.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${VIMRA_BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"

echo "== Native tests"
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)"

echo "== Release binary without the test network"
bash "$ROOT/scripts/check_release.sh"

echo "== Debian package"
bash "$ROOT/scripts/check_package.sh"

echo "== Page tests"
# Imports between the page's folders run downward only (the floors are listed
# in the script); a wrong one fails here, before the tests.
(cd "$ROOT/ui" && node scripts/checkLayers.mjs)
# The store's tests run against the native side through the test bridge host.
(cd "$ROOT/ui" && VIMRA_BRIDGE_HOST="$BUILD/tests/bridge_host/vimra_bridge_host" npx vitest run)

echo "== End-to-end tests"
# Each file starts its own display and program; two at a time keeps a small
# machine from timing out. They drive the test instance (vimra-test, built
# beside vimra): the released program lets no WebDriver session in.
VIMRA_BIN="$BUILD/vimra-test" VIMRA_RELEASE_BIN="$BUILD/vimra" \
  node --test --test-concurrency=2 "$ROOT"/tests/e2e/*.test.mjs
