#!/usr/bin/env bash
# The same address labels from the same records, rendered to PDF by glabels-3-batch (CSV merge)
# and by our engine (bench_render --one Zebra), each as a whole process, side by side.
#
#   bench/glabels/run.sh [BUILD_DIR]
#   N="1000 3000" bench/glabels/run.sh       record counts (default 1000)
#   GLABELS_MAX=1000                         larger counts run ours only: glabels' merge grows
#                                            faster than linearly in time and memory
#   FIXED=1000                               labels of the fixed-data run (no merge)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
counts="${N:-1000}"
glabels_max="${GLABELS_MAX:-1000}"
fixed="${FIXED:-2000}"

if ! command -v glabels-3-batch >/dev/null; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y --no-install-recommends glabels || {
    $SUDO apt-get update && $SUDO apt-get install -y --no-install-recommends glabels
  }
fi
cmake --build "$build" --target bench_render >/dev/null
bench="$build/bench/bench_render"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Runs a command; prints "seconds peak-MB" of the whole process.
measure() {
  local out="$tmp/time.txt"
  /usr/bin/time -f "%e %M" -o "$out" "$@" >"$tmp/stdout.txt" 2>"$tmp/stderr.txt"
  awk '{printf "%.2f %.0f", $1, $2 / 1024}' "$out"
}

# The merge columns the label uses; glabels gets exactly those.
columns="$(grep -o '\(name\|field\)="[A-Za-z_0-9]*"' "$here/label.glabels" | sed 's/.*="\(.*\)"/\1/' |
           sort -u | paste -sd, -)"
cp "$here/label.glabels" "$tmp/label.glabels"

printf '%-8s %-22s %-22s %s\n' records "glabels merge (s, MB)" "ours (s, MB)" "ratio"
for n in $counts; do
  "$bench" --csv "$n" "$tmp/records.csv" "$columns" 2>/dev/null
  read -r ours_s ours_mb <<<"$(measure "$bench" --one Zebra "$n" "$tmp/ours.pdf")"
  if [ "$n" -le "$glabels_max" ]; then
    read -r gl_s gl_mb <<<"$(measure glabels-3-batch -o "$tmp/glabels.pdf" -i "$tmp/records.csv" "$tmp/label.glabels")"
    pages="$(pdfinfo "$tmp/glabels.pdf" | awk '/^Pages:/ {print $2}')"
    [ "$pages" = "$n" ] || echo "glabels printed $pages pages for $n records" >&2
    ratio="$(awk -v a="$gl_s" -v b="$ours_s" 'BEGIN {printf "%.1fx", a / b}')"
  else
    gl_s="-"; gl_mb="-"; ratio="-"
  fi
  printf '%-8s %-22s %-22s %s\n' "$n" "$gl_s s, $gl_mb MB" "$ours_s s, $ours_mb MB" "$ratio"
done

# Fixed data: the same label with its fields written in, one sheet per label.
sed -e 's|<Merge[^>]*/>||' -e 's|<Field name="\([^"]*\)"/>|\1|g' \
    -e 's| field="ect_reg"| data="JT123456789BR"|' -e 's| field="des_cep"| data="40140130"|' \
    -e 's| field="ect_ARD"| data="AR123456789BR"|' "$here/label.glabels" >"$tmp/fixed.glabels"
read -r one_s _ <<<"$(measure glabels-3-batch -s 1 -o "$tmp/fixed1.pdf" "$tmp/fixed.glabels")"
read -r many_s _ <<<"$(measure glabels-3-batch -s "$fixed" -o "$tmp/fixed.pdf" "$tmp/fixed.glabels")"
"$bench" --one Zebra "$fixed" "$tmp/ours.pdf" >"$tmp/ours.txt" 2>/dev/null
ours_ms="$(grep -o '[0-9.]* ms/record' "$tmp/ours.txt" | awk '{print $1}')"
awk -v one="$one_s" -v many="$many_s" -v n="$fixed" -v ours="$ours_ms" 'BEGIN {
  gl = (many - one) * 1000 / (n - 1)
  printf "per label, %d labels: glabels fixed data %.3f ms, ours (Zebra, merged) %.3f ms, ratio %.1fx\n",
         n, gl, ours, gl / ours }'
