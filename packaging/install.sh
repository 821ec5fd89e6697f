#!/usr/bin/env bash
# Registers a built program and the .qrx type for the current user: opening a job file with the
# program then starts it with the file's path (the open-documents request).
set -euo pipefail
program=$(realpath "${1:?usage: install.sh path/to/printcenter}")
here=$(dirname "$(realpath "$0")")
data="${XDG_DATA_HOME:-$HOME/.local/share}"
apps="$data/applications"
mime="$data/mime"
mkdir -p "$apps" "$mime/packages"
bash "$here/desktop-entry.sh" "$program" > "$apps/printcenter.desktop"
cp "$here/printcenter-qrx.xml" "$mime/packages/"
update-mime-database "$mime" 2>/dev/null || true
update-desktop-database "$apps" 2>/dev/null || true
xdg-mime default printcenter.desktop application/x-qrx 2>/dev/null || true
