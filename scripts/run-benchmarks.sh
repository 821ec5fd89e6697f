#!/usr/bin/env bash
# Runs every benchmark program of a build with its default sizes; each prints its own figures.
# The side-by-side glabels comparison is separate: bench/glabels/run.sh BUILD_DIR.
set -euo pipefail
build="${1:-build}"
for bench in bench_conversion bench_render bench_road bench_startup bench_preview bench_triagem; do
  echo "== $bench"
  "$build/bench/$bench"
done
