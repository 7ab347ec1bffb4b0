#!/usr/bin/env bash
# Subtitle drawing in the conversion's video hook (ravel_subtitle_draw_bench): mean time per
# 1280x720 frame over a 2000-cue list, best of three. A 25 fps conversion has 40 ms per
# frame on each worker; target: <= 2 ms per frame with text (5% of that budget).
set -euo pipefail
builddir=$(cd "${1:?usage: bench_subtitles.sh BUILD_DIR}" && pwd)
bench="$builddir/bench/ravel_subtitle_draw_bench"
[ -x "$bench" ] || { echo "missing $bench (build first)" >&2; exit 1; }
best=
for i in 1 2 3; do
    read -r frames drawn us < <("$bench" 4000)
    if [ -z "$best" ] || [ "$(echo "$us < $best" | bc)" = 1 ]; then best=$us; fi
done
awk -v us="$best" -v frames="$frames" -v drawn="$drawn" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" 'BEGIN {
    printf "subtitle drawing, 1280x720, %d frames (%d with text): %.0f us per frame (target <= 2000), load average %s\n", frames, drawn, us, load
}'
