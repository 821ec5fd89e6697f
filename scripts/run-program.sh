#!/usr/bin/env bash
# Starts the program from its build directory; an optional job path is passed as the
# open-documents request, as the desktop entry does. Without a display it runs under Xvfb.
set -euo pipefail
program=$(realpath "$1"); shift
args=()
for f in "$@"; do args+=("$(realpath "$f")"); done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$program" "${args[@]}"
fi
exec "$program" "${args[@]}"
