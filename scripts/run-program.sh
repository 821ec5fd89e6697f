#!/usr/bin/env bash
# Starts the program from its build directory; an optional job path is passed as the
# open-documents request, as the desktop entry does. The program is a desktop program: it needs
# a display (X11 or Wayland).
set -euo pipefail
program=$(realpath "$1"); shift
args=()
for f in "$@"; do args+=("$(realpath "$f")"); done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-program.sh: no display (DISPLAY or WAYLAND_DISPLAY): the program needs one." >&2
  exit 1
fi
exec "$program" "${args[@]}"
