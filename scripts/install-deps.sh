#!/usr/bin/env bash
# Installs every Debian package that the build, the program and the tests need.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6svg6
  libgl-dev libxkbcommon-dev
  libcurl4-openssl-dev libexpat1-dev libzint-dev
  fonts-liberation2 fontconfig
  python3 socat poppler-utils ghostscript cups cups-client cups-bsd xvfb xauth zbar-tools xdotool
  desktop-file-utils xdg-utils x11-utils libglib2.0-bin
  qt6-translations-l10n
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
