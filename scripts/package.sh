#!/usr/bin/env bash
# Builds what a release hands out, from a release build (no test network, no
# tests, the page taken from ui/dist as the development build left it):
#   dist/vimra_<version>_<arch>.deb                the Debian package (CPack)
#   dist/vimra-<version>-linux-x86_64.tar.gz       the archive a user-owned installation updates from
# The update host is built in from VIMRA_UPDATE_URL (https://<host>/latest.json)
# and VIMRA_UPDATE_PUBKEY (base64 of the minisign public-key file); without
# them the program looks for no updates. With VIMRA_SIGNING_KEY=<minisign
# secret key file> it also signs the archive and writes dist/latest.json, the
# release manifest to put on the update host (VIMRA_RELEASE_NOTES and
# VIMRA_PACKAGE_BASE_URL fill it in); a signed release needs the update host.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
REL="${VIMRA_RELEASE_BUILD_DIR:-$ROOT/build-release}"
OUT="${VIMRA_DIST_DIR:-$ROOT/dist}"
if [ ! -f "$ROOT/ui/dist/index.html" ]; then
  echo "Vimra: ui/dist saknas; bygg sidan först (scripts/build.sh)." >&2
  exit 1
fi
if [ -n "${VIMRA_SIGNING_KEY:-}" ] && { [ -z "${VIMRA_UPDATE_URL:-}" ] || [ -z "${VIMRA_UPDATE_PUBKEY:-}" ]; }; then
  echo "Vimra: en signerad utgåva behöver VIMRA_UPDATE_URL och VIMRA_UPDATE_PUBKEY." >&2
  exit 1
fi
cmake -S "$ROOT" -B "$REL" -DCMAKE_BUILD_TYPE=Release -DVIMRA_TEST_NETWORK=OFF \
  -DVIMRA_BUILD_TESTS=OFF -DVIMRA_BUILD_UI=OFF \
  -DVIMRA_UPDATE_URL="${VIMRA_UPDATE_URL:-}" -DVIMRA_UPDATE_PUBKEY="${VIMRA_UPDATE_PUBKEY:-}" >/dev/null
cmake --build "$REL" --target vimra vimra_package_files vimra_package_documents -j"$(nproc)" >/dev/null
mkdir -p "$OUT"
version="$(sed -n 's/^project(vimra VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"

# The Debian package.
(cd "$REL" && CPACK_STRIP_FILES=ON cpack -G DEB -D CPACK_STRIP_FILES=ON -B "$OUT/cpack" >/dev/null)
deb="$(ls "$OUT"/cpack/vimra_"$version"_*.deb)"
mv "$deb" "$OUT/"
rm -rf "$OUT/cpack"
deb="$OUT/$(basename "$deb")"

# The archive: the program alone at its root (started from a user-owned
# installation, it writes its own desktop entry and icons for the user).
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
strip -o "$stage/vimra" "$REL/vimra"
chmod 0755 "$stage/vimra"
archive="$OUT/vimra-$version-linux-x86_64.tar.gz"
tar --owner=0 --group=0 --numeric-owner -czf "$archive" -C "$stage" vimra

if [ -n "${VIMRA_SIGNING_KEY:-}" ]; then
  minisign -S -s "$VIMRA_SIGNING_KEY" -m "$archive" -t "vimra $version linux-x86_64"
  base="${VIMRA_PACKAGE_BASE_URL:-${VIMRA_UPDATE_URL%/latest.json}}"
  VERSION="$version" URL="$base/$(basename "$archive")" SIG="$(base64 -w0 "$archive.minisig")" \
    NOTES="${VIMRA_RELEASE_NOTES:-}" node -e '
      const m = { version: process.env.VERSION, date: new Date().toISOString().replace(/\.\d+Z$/, "Z"),
        notes: process.env.NOTES, platforms: { "linux-x86_64": { url: process.env.URL, signature: process.env.SIG } } };
      process.stdout.write(JSON.stringify(m, null, 2) + "\n");' > "$OUT/latest.json"
fi
echo "$deb"
echo "$archive"
