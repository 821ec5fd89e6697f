#!/usr/bin/env bash
# Prints the desktop entry of the program at the given absolute path. Its Exec key is written as
# the freedesktop.org desktop entry format asks: the path as it stands when it holds no reserved
# character; otherwise in double quotes, with '"', '`', '$' and '\' escaped by a backslash and
# then every backslash doubled by the string escaping of the key. A '%' becomes '%%'.
# (xdg-open without a desktop environment runs only the plain form: keep such paths simple.)
set -euo pipefail
program=${1:?usage: desktop-entry.sh /absolute/path/to/printcenter}
here=$(dirname "$(realpath "$0")")
case $program in
  /*) ;;
  *) echo "desktop-entry.sh: the path must be absolute: $program" >&2; exit 2 ;;
esac
reserved=$' \t\n"\'\\><~|&;$*?#()`'
value=$program
if [[ $program == *["$reserved"]* ]]; then
  value=${value//\\/\\\\}
  value=${value//\"/\\\"}
  value=${value//\`/\\\`}
  value=${value//\$/\\\$}
  value="\"$value\""
  value=${value//\\/\\\\}
fi
value=${value//%/%%}
while IFS= read -r line; do
  if [[ $line == Exec=* ]]; then
    printf 'Exec=%s %%F\n' "$value"
  else
    printf '%s\n' "$line"
  fi
done < "$here/printcenter.desktop"
