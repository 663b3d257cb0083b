#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with a gnome-keyring of its
# own, unlocked with a non-empty password (an empty one would ask for a prompt),
# under a fresh HOME, so tests never touch the user's real keyring or files.
# The keyring daemon ends with its session bus. There is no display, so an
# unlock prompt can never be shown: a test that asks for one gets it dismissed
# at once instead of waiting for someone to answer.
set -euo pipefail
unset DISPLAY WAYLAND_DISPLAY
home="$(mktemp -d /tmp/vimra-keyring-XXXXXX)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- bash -c '
  printf "vimra-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' keyring "$@"
