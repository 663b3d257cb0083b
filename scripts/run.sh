#!/usr/bin/env bash
# Installs what is missing, builds Vimra and starts it. Without a display a
# virtual one (Xvfb) is started, so the program can run on a server too.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # Xvfb picks a free display number itself and writes it to the descriptor
  # given with -displayfd, so a display some other X server holds is never
  # reused. Its messages are kept, and shown if it fails.
  command -v Xvfb >/dev/null || { echo "Vimra: ingen skärm, och Xvfb saknas (Debian-paketet xvfb)" >&2; exit 1; }
  XVFB_DIR="$(mktemp -d "${TMPDIR:-/tmp}/vimra-xvfb.XXXXXX")"
  mkfifo "$XVFB_DIR/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$XVFB_DIR/display" 2>"$XVFB_DIR/log" &
  XVFB=$!
  trap 'kill "$XVFB" 2>/dev/null || true; rm -rf "$XVFB_DIR"' EXIT
  NUMBER=""
  # The read ends when Xvfb names its display, or with nothing when it ends first.
  read -r -t 15 NUMBER <"$XVFB_DIR/display" || true
  if [ -z "$NUMBER" ] || ! kill -0 "$XVFB" 2>/dev/null; then
    echo "Vimra: den virtuella skärmen (Xvfb) startade inte:" >&2
    cat "$XVFB_DIR/log" >&2
    exit 1
  fi
  export DISPLAY=":$NUMBER"
  echo "Vimra: ingen skärm; kör på den virtuella skärmen $DISPLAY"
fi
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="/tmp/vimra-runtime-$(id -u)"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
fi
"${VIMRA_BUILD_DIR:-$ROOT/build}/vimra" "$@"
