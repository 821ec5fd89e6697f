#!/usr/bin/env bash
# Starts the program from its build directory; an optional job path is passed as the
# open-documents request, as the desktop entry does. The program is a desktop program: it needs
# a display (X11 or Wayland). It runs under the locale it expects, pt_BR.UTF-8 (dates and
# amounts), which scripts/install-deps.sh makes available.
#   usage: run-program.sh PROGRAM [JOB...]
#          run-program.sh --check [JOB...]   only checks the display and the job paths (before
#                                            anything is installed or built)
set -euo pipefail
check_only=false
if [ "${1:-}" = "--check" ]; then check_only=true; fi
program=$1; shift
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-program.sh: no display (DISPLAY or WAYLAND_DISPLAY): the program needs one." >&2
  exit 1
fi
args=()
for f in "$@"; do
  if [ ! -f "$f" ]; then
    echo "run-program.sh: no job file $f" >&2
    exit 1
  fi
  args+=("$(realpath "$f")")
done
if $check_only; then exit 0; fi
program=$(realpath "$program")
if ! locale -a 2>/dev/null | grep -qix 'pt_BR\.utf-\?8'; then
  echo "run-program.sh: the pt_BR.UTF-8 locale is missing (scripts/install-deps.sh adds it)." >&2
  exit 1
fi
export LC_ALL=pt_BR.UTF-8
exec "$program" "${args[@]}"
