#!/usr/bin/env bash
# Probing and thumbnailing 50 small files: the engine's decoder (one ravel_probe process for
# all files: LoadFile, FileInfoText, Seek to 2 % of the duration, Decode, CopyToBitmap) against
# ffprobe plus "ffmpeg -ss ... -frames:v 1" per file. Target: engine <= 0.5 x the tools.
set -euo pipefail
source "$(dirname "$0")/media.sh"
builddir=$(cd "${1:?usage: bench_probe.sh BUILD_DIR}" && pwd)
probe="$builddir/tools/ravel_probe"
[ -x "$probe" ] || { echo "missing $probe (build first)" >&2; exit 1; }

work="$builddir/bench-work/probe"
media="$work/media"
mkdir -p "$media"
rm -rf "$work/engine" "$work/tools"
mkdir -p "$work/engine" "$work/tools"

# 50 files of a few seconds in three containers and codecs; made once per build folder.
make_clips "$media" 50 mp4 mkv ts

now() { date +%s.%N; }

t0=$(now)
"$probe" --thumbnails "$work/engine" --at 2 "${files[@]}" > "$work/engine.log" 2> "$work/engine.err"
t1=$(now)

n=0
for f in "${files[@]}"; do
    duration=$(ffprobe -v error -show_format -show_streams -of default=nw=1 "$f" | sed -n 's/^duration=//p' | head -1)
    at=$(awk -v d="$duration" 'BEGIN { printf "%.3f", d * 0.02 }')
    ffmpeg -nostdin -loglevel error -y -ss "$at" -i "$f" -frames:v 1 "$work/tools/$n.bmp"
    n=$((n + 1))
done
t2=$(now)

made=$(ls "$work/engine" | wc -l)
[ "$made" -eq 50 ] || { echo "engine made $made of 50 thumbnails" >&2; cat "$work/engine.err" >&2; exit 1; }
awk -v e="$(echo "$t1 - $t0" | bc)" -v t="$(echo "$t2 - $t1" | bc)" 'BEGIN {
    printf "engine (ravel_probe, one process): %.3f s\n", e
    printf "tools  (ffprobe + ffmpeg per file): %.3f s\n", t
    printf "ratio engine/tools: %.2f (target <= 0.50)\n", e / t
}'
