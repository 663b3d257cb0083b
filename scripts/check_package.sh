#!/usr/bin/env bash
# Builds the Debian package and the user archive (scripts/package.sh) and
# checks them:
#  - the package as Debian checks one (lintian: no error; the warnings are
#    printed) and what it holds and declares;
#  - its desktop entry, and the one a user-owned installation of the archive
#    writes when it starts, with desktop-file-validate; that installation's
#    icon in every size;
#  - as root: the package unpacked with dpkg --root into a folder of its own,
#    its program started for a user whose menu holds an entry an earlier
#    version wrote (which it removes, icon included), and removed again,
#    leaving nothing in the user's home; then installed on this machine with
#    apt, its program started the same way, and removed.
# The programs run on a virtual display (Xvfb) with private folders.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mapfile -t made < <(bash "$ROOT/scripts/package.sh")
deb="${made[0]}"
archive="${made[1]}"
version="$(dpkg-deb -f "$deb" Version)"
ID=se.vardekora.vimra
passed=0
failed=0
work="$(mktemp -d)"
XVFB=""
cleanup() {
  [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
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

# A virtual display for the programs; its number comes back once it is ready.
start_display() {
  Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp >"$work/display" 2>"$work/xvfb.log" &
  XVFB=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  DISPLAY=":$(head -n1 "$work/display")"
}

# Starts `program` for a new user in $1 (private folders, own D-Bus session)
# in a process group of its own, and leaves its group's id in $started.
start_program() {
  local home="$1" program="$2"
  mkdir -p "$home/home" "$home/data" "$home/config" "$home/cache"
  mkdir -p -m 0700 "$home/runtime"
  env -i PATH="$PATH" HOME="$home/home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" DISPLAY="$DISPLAY" \
    setsid dbus-run-session -- "$program" >"$home/program.log" 2>&1 &
  started=$!
}

stop_program() {
  kill -TERM -- "-$1" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  kill -KILL -- "-$1" 2>/dev/null || true
}

# Waits up to 60 s for a test command to hold.
wait_for() {
  for _ in $(seq 600); do "$@" && return 0; sleep 0.1; done
  return 1
}

# The entry an earlier version wrote into the menu at every start, naming a
# checkout's build, with its icon.
seed_earlier_entry() {
  local data="$1"
  mkdir -p "$data/applications" "$data/icons/hicolor/32x32/apps"
  printf '[Desktop Entry]\nType=Application\nVersion=1.5\nName=Vimra\nComment=Uppgiftshanterare för Windows och macOS\nExec="/src/vimra/build/vimra"\nIcon=%s\n' \
    "$ID" >"$data/applications/$ID.desktop"
  printf 'png' >"$data/icons/hicolor/32x32/apps/$ID.png"
}

# Nothing of the program in the user's menu or icon theme.
nothing_in_menu() {
  [ -z "$(find "$1" \( -name "$ID*.desktop" -o -name "$ID.png" \) -print -quit)" ]
}

# The program of a system-wide installation, started for a user with an
# earlier entry: it removes that entry and writes none of its own.
check_system_start() {
  local what="$1" program="$2" home="$work/$3"
  seed_earlier_entry "$home/data"
  start_program "$home" "$program"
  local pid=$started
  check "$what: tar bort skrivbordsfilen en tidigare version skrev" \
    wait_for test ! -e "$home/data/applications/$ID.desktop"
  [ -e "$home/data/applications/$ID.desktop" ] && tail -n 20 "$home/program.log" >&2
  sleep 1
  check "$what: lägger inget i användarens meny" nothing_in_menu "$home"
  stop_program "$pid"
}

lint="$(lintian --fail-on none "$deb" 2>&1 | grep -v "^running with root privileges" || true)"
if [ -n "$lint" ]; then
  echo "lintian:"
  sed 's/^/  /' <<<"$lint"
fi
check "lintian hittar inga fel" bash -c '! grep -q "^E: " <<<"$1"' _ "$lint"

contents="$(dpkg-deb -c "$deb")"
for f in ./usr/bin/vimra ./usr/share/applications/$ID.desktop \
  ./usr/share/icons/hicolor/16x16/apps/$ID.png ./usr/share/icons/hicolor/32x32/apps/$ID.png \
  ./usr/share/icons/hicolor/256x256/apps/$ID.png ./usr/share/man/man1/vimra.1.gz \
  ./usr/share/doc/vimra/copyright ./usr/share/doc/vimra/changelog.gz ./usr/share/doc/vimra/planner-koncept.md \
  ./usr/share/doc/vimra/synk.md; do
  check "paketet innehåller $f" grep -qF " $f" <<<"$contents"
done
dpkg-deb -x "$deb" "$work/deb"
check "paketets skrivbordsfil godkänns av desktop-file-validate" \
  desktop-file-validate "$work/deb/usr/share/applications/$ID.desktop"
check "paketet rekommenderar en Secret Service" \
  test "$(dpkg-deb -f "$deb" Recommends)" = "gnome-keyring | keepassxc"
check "ändringsloggen börjar med paketets version" \
  bash -c 'gzip -dc "$1" | head -n1 | grep -qF "vimra ($2) "' _ "$work/deb/usr/share/doc/vimra/changelog.gz" "$version"
check "paketet innehåller inga testprogram" bash -c '! grep -qE "vimra-test|_tests|bridge_host" <<<"$1"' _ "$contents"
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libsqlite3-0 libcurl4 libsodium23 libsecret-1-0; do
  check "paketet beror på $lib" grep -qF "$lib" <<<"$depends"
done
check "arkivet har bara programmet" test "$(tar -tzf "$archive")" = "vimra"

start_display

# A user-owned installation of the archive, laid out as the README says.
user="$work/egen"
app="$user/data/$ID"
mkdir -p -m 0700 "$user/data" "$app"
mkdir -p "$app/versions/$version"
tar -xzf "$archive" -C "$app/versions/$version"
ln -sfn "versions/$version" "$app/current"
start_program "$user" "$app/current/vimra"
pid=$started
entry="$user/data/applications/$ID.desktop"
check "en egen installation skriver sin skrivbordsfil" wait_for test -s "$entry"
if [ ! -s "$entry" ]; then
  tail -n 20 "$user/program.log" >&2
else
  sleep 1
  check "den egna installationens skrivbordsfil godkänns av desktop-file-validate" desktop-file-validate "$entry"
  check "den egna installationens skrivbordsfil startar dess startlänk" \
    grep -qxF "Exec=\"$app/current/vimra\"" "$entry"
  for size in 16 24 32 48 64 128 256; do
    check "den egna installationens ikon i ${size}x${size}" \
      test -s "$user/data/icons/hicolor/${size}x${size}/apps/$ID.png"
  done
fi
stop_program "$pid"

if [ "$(id -u)" -eq 0 ]; then
  # Unpacked into a folder of its own: the program under <root>/usr/bin beside
  # its desktop entry is an installation for the whole machine.
  root="$work/rot"
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  touch "$root/var/lib/dpkg/status"
  # The libraries it needs are this machine's; the folder's own record of
  # packages has none of them.
  dpkg --root="$root" --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 || cat "$work/dpkg.log" >&2
  check "dpkg --root installerar programmet" test -x "$root/usr/bin/vimra"
  check_system_start "paketet i en egen rot" "$root/usr/bin/vimra" rot-hem
  dpkg --root="$root" -r vimra >/dev/null
  check "dpkg --root tar bort programmet" test ! -e "$root/usr/bin/vimra"
  check "dpkg --root lämnar inga filer efter sig" \
    test -z "$(find "$root" -path "$root/var" -prune -o -type f -print -quit)"
  check "användarens hem har inget av programmet kvar" nothing_in_menu "$work/rot-hem"

  if dpkg-query -W -f='${Status}' vimra 2>/dev/null | grep -q "install ok installed"; then
    echo "Vimra: ett vimra-paket är redan installerat; installationen prövas inte." >&2
  else
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
    check "paketet är installerat" bash -c 'dpkg-query -W -f="\${Status}" vimra | grep -q "install ok installed"'
    check "programmet ligger i /usr/bin" test -x /usr/bin/vimra
    check "skrivbordsfilen har båda snabbvalen" grep -q "^Actions=ny-inkorg;ny-idag;$" \
      /usr/share/applications/$ID.desktop
    check "skrivbordsfilen startar det installerade programmet" grep -q '^Exec="/usr/bin/vimra"$' \
      /usr/share/applications/$ID.desktop
    check "programmets bibliotek finns" bash -c '! ldd /usr/bin/vimra | grep -q "not found"'
    check_system_start "det installerade paketet" /usr/bin/vimra apt-hem
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq vimra >/dev/null
    check "paketet går att ta bort" test ! -e /usr/bin/vimra
    check "användarens hem har inget av programmet kvar efter apt remove" nothing_in_menu "$work/apt-hem"
  fi
fi
echo "Debianpaketet: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
