# Sourced by run.sh: start_virtual_display starts Xvfb on a display number it
# picks itself (-displayfd), so a display some other X server holds is never
# reused, exports DISPLAY for it and stops it when the shell exits. When Xvfb
# fails, its own messages are shown and the shell ends with status 1.
start_virtual_display() {
  command -v Xvfb >/dev/null || { echo "Vimra: ingen skärm, och Xvfb saknas (Debian-paketet xvfb)" >&2; exit 1; }
  VIMRA_XVFB_DIR="$(mktemp -d "${TMPDIR:-/tmp}/vimra-xvfb.XXXXXX")"
  mkfifo "$VIMRA_XVFB_DIR/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$VIMRA_XVFB_DIR/display" 2>"$VIMRA_XVFB_DIR/log" &
  VIMRA_XVFB=$!
  trap 'kill "$VIMRA_XVFB" 2>/dev/null || true; rm -rf "$VIMRA_XVFB_DIR"' EXIT
  local number=""
  # The read ends when Xvfb names its display, or with nothing when it ends first.
  read -r -t 15 number <"$VIMRA_XVFB_DIR/display" || true
  if [ -z "$number" ] || ! kill -0 "$VIMRA_XVFB" 2>/dev/null; then
    echo "Vimra: den virtuella skärmen (Xvfb) startade inte:" >&2
    cat "$VIMRA_XVFB_DIR/log" >&2
    exit 1
  fi
  export DISPLAY=":$number"
}
