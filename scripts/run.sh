#!/usr/bin/env bash
# Installs what is missing, builds Vimra and starts it. Without a display a
# virtual one (Xvfb) is started, so the program can run on a server too.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  source "$ROOT/scripts/virtual_display.sh"
  start_virtual_display
  echo "Vimra: ingen skärm; kör på den virtuella skärmen $DISPLAY"
fi
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="/tmp/vimra-runtime-$(id -u)"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
fi
"${VIMRA_BUILD_DIR:-$ROOT/build}/vimra" "$@"
