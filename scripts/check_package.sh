#!/usr/bin/env bash
# Builds the Debian package and the user archive (scripts/package.sh), checks
# what the package holds and declares, installs it on this machine, checks the
# installed files and removes it again.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${VIMRA_DIST_DIR:-$ROOT/dist}"
mapfile -t made < <(bash "$ROOT/scripts/package.sh")
deb="${made[0]}"
archive="${made[1]}"
passed=0
failed=0
check() {
  local what="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "MISSLYCKADES: $what" >&2
  fi
}
contents="$(dpkg-deb -c "$deb")"
for f in ./usr/bin/vimra ./usr/share/applications/se.vardekora.vimra.desktop \
  ./usr/share/icons/hicolor/32x32/apps/se.vardekora.vimra.png \
  ./usr/share/icons/hicolor/256x256/apps/se.vardekora.vimra.png; do
  check "paketet innehåller $f" grep -qF " $f" <<<"$contents"
done
check "paketet innehåller inga testprogram" bash -c '! grep -qE "vimra-test|_tests|bridge_host" <<<"$1"' _ "$contents"
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libsqlite3-0 libcurl4 libsodium23 libsecret-1-0; do
  check "paketet beror på $lib" grep -qF "$lib" <<<"$depends"
done
check "arkivet har bara programmet" test "$(tar -tzf "$archive")" = "vimra"

if [ "$(id -u)" -eq 0 ]; then
  if dpkg-query -W -f='${Status}' vimra 2>/dev/null | grep -q "install ok installed"; then
    echo "Vimra: ett vimra-paket är redan installerat; installationen prövas inte." >&2
  else
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
    check "paketet är installerat" bash -c 'dpkg-query -W -f="\${Status}" vimra | grep -q "install ok installed"'
    check "programmet ligger i /usr/bin" test -x /usr/bin/vimra
    check "skrivbordsfilen har båda snabbvalen" grep -q "^Actions=ny-inkorg;ny-idag;$" \
      /usr/share/applications/se.vardekora.vimra.desktop
    check "skrivbordsfilen startar det installerade programmet" grep -q '^Exec="/usr/bin/vimra"$' \
      /usr/share/applications/se.vardekora.vimra.desktop
    check "programmets bibliotek finns" bash -c '! ldd /usr/bin/vimra | grep -q "not found"'
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq vimra >/dev/null
    check "paketet går att ta bort" test ! -e /usr/bin/vimra
  fi
fi
echo "Debianpaketet: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
