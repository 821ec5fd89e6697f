#!/usr/bin/env bash
# Installs every Debian package that the build, the program and the tests need, and makes the
# locale that the program expects (pt_BR.UTF-8) available.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6svg6
  libgl-dev libxkbcommon-dev libx11-dev
  libcurl4-openssl-dev libexpat1-dev libzint-dev libcups2-dev
  fonts-liberation2 fontconfig
  python3 socat poppler-utils ghostscript cups cups-client cups-bsd cups-ipp-utils xvfb xauth zbar-tools xdotool
  desktop-file-utils xdg-utils x11-utils libglib2.0-bin
  qt6-translations-l10n locales
  libfile-mimeinfo-perl
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
# Dates and amounts follow the system locale: the program is run under pt_BR.UTF-8.
if ! locale -a 2>/dev/null | grep -qix 'pt_BR\.utf-\?8'; then
  $SUDO sed -i 's/^# *\(pt_BR\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^pt_BR\.UTF-8 UTF-8' /etc/locale.gen ||
    echo 'pt_BR.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen
fi
