#!/usr/bin/env bash
# What each picture effect costs: per 1080p frame (the renderer alone) and per 720p x264
# conversion through the output hook against the same conversion without effects.
# Target: the heaviest effect adds under 30 % to the 720p conversion. The report tells the
# renderer's own time from the whole difference: effects that leave grain (noise, old film)
# make x264 itself slower, as the grainy source converted without effects shows.
#   bench_effects.sh BUILD_DIR [CORES]   (CORES: the -threads of the conversion; default all)
set -euo pipefail
builddir=$(cd "${1:?usage: bench_effects.sh BUILD_DIR [CORES]}" && pwd)
front="$builddir/bench/ravel_effects_bench"
film="$builddir/Ravelstone/Data/oldfilm.dat"
for x in "$front" "$film"; do [ -e "$x" ] || { echo "missing $x (build first)" >&2; exit 1; }; done
media="$builddir/bench-work/effects"
mkdir -p "$media"
for size in 1920x1080 1280x720; do
    f="$media/clip-$size.mkv"
    if [ ! -s "$f" ]; then
        ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$size:rate=25:duration=8" \
            -c:v mpeg4 -q:v 3 "$media/tmp.mkv"
        mv "$media/tmp.mkv" "$f"
    fi
done
# The same 720p clip with film-like grain, to tell the encoder's share from the renderer's.
grainy="$media/clip-1280x720-grain.mkv"
if [ ! -s "$grainy" ]; then
    ffmpeg -nostdin -v error -y -i "$media/clip-1280x720.mkv" -vf "noise=alls=12:allf=t" -c:v mpeg4 -q:v 3 \
        "$media/tmp.mkv"
    mv "$media/tmp.mkv" "$grainy"
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
"$front" "$film" "$media/clip-1920x1080.mkv" "$media/clip-1280x720.mkv" "${2:-0}" "$grainy"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
