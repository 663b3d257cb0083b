#!/usr/bin/env bash
# Installs what building and testing Vimra needs on Debian 12, and nothing
# that is already there: the Debian packages, then the page's npm packages.
# Sourced by run.sh and test.sh; safe to run again and again.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

PACKAGES=(
  build-essential cmake pkg-config git
  libwebkit2gtk-4.1-dev libgtk-3-dev libbrotli-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libayatana-appindicator3-dev
  libsqlite3-dev libssl-dev libsecret-1-dev libcurl4-openssl-dev libsodium-dev nettle-dev
  libx11-dev libxtst-dev
  xvfb xauth webkit2gtk-driver dbus x11-utils xdotool
  gnome-keyring libsecret-tools openssl locales
  # The updater's tests sign packages with the real minisign; the Debian
  # package is built with CPack, which reads dependencies with dpkg-shlibdeps.
  minisign dpkg-dev zlib1g-dev
  # scripts/check_package.sh checks the package as Debian does and the
  # desktop entries with the validator desktops use.
  lintian desktop-file-utils
  # The desktop of the end-to-end tests: its theme and interface font
  # (xsettingsd), pictures of whole windows (xwd), and the font that
  # system-ui then names, so that screenshots look the same on every machine.
  xsettingsd x11-apps fonts-cantarell
)

need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "Vimra: paket saknas ($*); kör som root eller installera dem först." >&2
    exit 1
  fi
}

ensure_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    missing+=(nodejs npm)
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    need_root "${missing[*]}"
    echo "Vimra: installerar ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  local major
  major="$(node -p 'process.versions.node.split(".")[0]')"
  if [ "$major" -lt 20 ]; then
    echo "Vimra: sidan byggs med Node.js 20 eller senare; här finns $(node --version)." >&2
    exit 1
  fi
}

# npm ci only when the lock file changed since the last install.
ensure_node_modules() {
  local ui="$ROOT/ui" stamp="$ROOT/ui/node_modules/.vimra-lock-hash" want
  want="$(sha256sum "$ui/package-lock.json" | cut -d' ' -f1)"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    echo "Vimra: npm ci i ui/"
    (cd "$ui" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$want" > "$stamp"
  fi
}

ensure_packages
ensure_node_modules
