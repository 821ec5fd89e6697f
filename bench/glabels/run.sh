#!/usr/bin/env bash
# The same address labels from the same records, rendered to PDF by glabels-3-batch (CSV merge)
# and by our engine (bench_render --one Zebra), each as a whole process, side by side.
#
#   bench/glabels/run.sh [BUILD_DIR]
#   N="1000 3000" bench/glabels/run.sh       record counts (default 1000)
#   GLABELS_MAX=1000                         larger counts run ours only: glabels' merge grows
#                                            faster than linearly in time and memory
#   GLABELS_MEM_GB=8                         address-space cap of a glabels run (its merge of 3000
#                                            records grew past 19 GB here); a run over it fails
#   FIXED=5000                               labels of the fixed-data run (no merge)
# label.glabels and label.json are the same label (texts, a box, Code 128 B, POSTNET, Code 39
# with check) for glabels and for our engine; our address label (Zebra) is run beside them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
counts="${N:-1000}"
glabels_max="${GLABELS_MAX:-1000}"
fixed="${FIXED:-5000}"
glabels_mem_kb=$(( ${GLABELS_MEM_GB:-8} * 1024 * 1024 ))

if ! command -v glabels-3-batch >/dev/null || [ ! -x /usr/bin/time ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y --no-install-recommends glabels time || {
    $SUDO apt-get update && $SUDO apt-get install -y --no-install-recommends glabels time
  }
fi
cmake --build "$build" --target bench_render >/dev/null
bench="$build/bench/bench_render"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Runs a command; prints "seconds peak-MB" of the whole process, or "failed -" when it fails.
measure() {
  local out="$tmp/time.txt"
  if ! /usr/bin/time -f "%e %M" -o "$out" "$@" >"$tmp/stdout.txt" 2>"$tmp/stderr.txt"; then
    echo "failed -"
    return
  fi
  awk '{printf "%.2f %.0f", $1, $2 / 1024}' "$out"
}

# glabels under the memory cap (the shell execs into glabels, so time measures glabels).
capped_glabels=(bash -c 'ulimit -v "$0" && exec glabels-3-batch "$@"' "$glabels_mem_kb")

# The merge columns the label uses; glabels gets exactly those.
columns="$(grep -o '\(name\|field\)="[A-Za-z_0-9]*"' "$here/label.glabels" | sed 's/.*="\(.*\)"/\1/' |
           sort -u | paste -sd, -)"
cp "$here/label.glabels" "$tmp/label.glabels"

echo "Whole processes, the same label and records:"
printf '%-8s %-22s %-22s %s\n' records "glabels merge (s, MB)" "ours (s, MB)" "ratio"
for n in $counts; do
  "$bench" --csv "$n" "$tmp/records.csv" "$columns" 2>/dev/null
  read -r ours_s ours_mb <<<"$(measure "$bench" --one "$here/label.json" "$n" "$tmp/ours.pdf")"
  if [ "$n" -le "$glabels_max" ]; then
    read -r gl_s gl_mb <<<"$(measure "${capped_glabels[@]}" -o "$tmp/glabels.pdf" -i "$tmp/records.csv" "$tmp/label.glabels")"
    if [ "$gl_s" = failed ]; then
      gl="failed (over ${GLABELS_MEM_GB:-8} GB?)"
      ratio="-"
    else
      gl="$gl_s s, $gl_mb MB"
      pages="$(pdfinfo "$tmp/glabels.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')"
      [ "$pages" = "$n" ] || echo "glabels printed ${pages:-no} pages for $n records" >&2
      ratio="$(awk -v a="$gl_s" -v b="$ours_s" 'BEGIN {printf "%.1fx", a / b}')"
    fi
  else
    gl="not run"
    ratio="-"
  fi
  printf '%-8s %-22s %-22s %s\n' "$n" "$gl" "$ours_s s, $ours_mb MB" "$ratio"
done

# Fixed data: the same label with its fields written in, one sheet per label.
sed -e 's|<Merge[^>]*/>||' -e 's|<Field name="\([^"]*\)"/>|\1|g' \
    -e 's| field="ect_reg"| data="JT123456789BR"|' -e 's| field="des_cep"| data="40140130"|' \
    -e 's| field="ect_ARD"| data="AR123456789BR"|' "$here/label.glabels" >"$tmp/fixed.glabels"
read -r one_s _ <<<"$(measure glabels-3-batch -s 1 -o "$tmp/fixed1.pdf" "$tmp/fixed.glabels")"
read -r many_s _ <<<"$(measure glabels-3-batch -s "$fixed" -o "$tmp/fixed.pdf" "$tmp/fixed.glabels")"
ms_per_label() {
  "$bench" --one "$1" "$fixed" "$tmp/ours.pdf" 2>/dev/null | grep -o '[0-9.]* ms/record' | awk '{print $1}'
}
same_ms="$(ms_per_label "$here/label.json")"
zebra_ms="$(ms_per_label Zebra)"
echo "Per label, $fixed labels (glabels: fixed data, one sheet each; ours: merged, rendering only):"
awk -v one="$one_s" -v many="$many_s" -v n="$fixed" -v same="$same_ms" -v zebra="$zebra_ms" 'BEGIN {
  gl = (many - one) * 1000 / (n - 1)
  printf "  glabels %.3f ms; ours, same label %.3f ms (%.1fx); ours, address label Zebra %.3f ms (%.1fx)\n",
         gl, same, gl / same, zebra, gl / zebra }'
