#!/usr/bin/env bash
# Redraws the report pictures (symbol.png, logo.png, seal.png) into this directory.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++17 -fPIC "$here/draw_images.cpp" -o "$tmp/draw_images" $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$tmp/draw_images" "$here"
