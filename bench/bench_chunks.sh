#!/usr/bin/env bash
# One 10-minute 1080p file to 720p H.264 (veryfast, CRF 23) with AAC: converted whole by the
# engine, in pieces at once by the engine, and by HandBrakeCLI when it is installed. Prints the
# core count, the wall times and their ratios against the target (0.40 of the whole conversion
# on 16 cores, scaled by cores / 4 elsewhere), the size and the PSNR against the source of
# each output, and the load average before and after.
set -euo pipefail
builddir=$(cd "${1:?usage: bench_chunks.sh BUILD_DIR}" && pwd)
front="$builddir/bench/ravel_chunks_bench"
[ -x "$front" ] || { echo "missing $front (build first)"; exit 1; }
work="$builddir/bench-work/chunks"
mkdir -p "$work"
seconds=${BENCH_CHUNKS_SECONDS:-600}
source="$work/source-1080p-${seconds}s.mp4"
if [ ! -s "$source" ]; then
    echo "making the ${seconds} s 1080p source (once)"
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$seconds" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
        -c:v libx264 -preset veryfast -crf 20 -g 250 -c:a aac -b:a 160k -ac 2 "$work/tmp-source.mp4"
    mv "$work/tmp-source.mp4" "$source"
fi
options="-s 1280x720 -c:v libx264 -preset veryfast -crf 23 -c:a aac -b:a 128k"
cores=$(nproc)
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "cores: $cores; load average before: $(load)"
rm -f "$work"/out-*.mp4
whole=$("$front" whole "$source" "$work/out-whole.mp4" "$options")
pieces=$("$front" 0 "$source" "$work/out-pieces.mp4" "$options" 2>"$work/pieces.log")
echo "pieces: $(tail -1 "$work/pieces.log")"

# x264's size at a given CRF follows its thread count; the pieces run with few threads each.
# BENCH_CHUNKS_SAME_THREADS=1 adds the whole conversion at the pieces' thread count, which
# tells the cost of the cuts alone.
same=""
if [ "${BENCH_CHUNKS_SAME_THREADS:-0}" = 1 ]; then
    threads=$(sed -n 's/.* \([0-9]*\) threads each/\1/p' "$work/pieces.log")
    same=$("$front" whole "$source" "$work/out-same.mp4" "$options -threads $threads")
fi

hb=""
if command -v HandBrakeCLI >/dev/null; then
    start=$(date +%s.%N)
    HandBrakeCLI -i "$source" -o "$work/out-hb.mp4" -e x264 --encoder-preset veryfast -q 23 \
        -w 1280 -l 720 --crop 0:0:0:0 -E av_aac -B 128 >"$work/hb.log" 2>&1
    hb=$(echo "$(date +%s.%N) - $start" | bc -l)
elif apt-cache policy handbrake-cli 2>/dev/null | grep -q 'Candidate: [0-9]'; then
    echo "HandBrakeCLI: not installed (Debian has handbrake-cli: apt-get install handbrake-cli); row skipped"
else
    echo "HandBrakeCLI: not installable from this machine's Debian sources; row skipped"
fi

psnr() { # output → average PSNR against the source scaled to 720p
    ffmpeg -nostdin -v info -i "$1" -i "$source" \
        -lavfi "[1:v]scale=1280:720:flags=bicubic[ref];[0:v][ref]psnr" -f null - 2>&1 |
        sed -n 's/.*PSNR.* average:\([0-9.inf]*\).*/\1/p' | tail -1
}
size() { stat -c %s "$1"; }

target=$(echo "t = 0.40 * 16 / $cores; if (t > 1) t = 1; t" | bc -l)
ratio=$(echo "$pieces / $whole" | bc -l)
printf 'engine whole:     %8.2f s  %10d bytes  PSNR %s dB\n' "$whole" "$(size "$work/out-whole.mp4")" \
    "$(psnr "$work/out-whole.mp4")"
printf 'engine in pieces: %8.2f s  %10d bytes  PSNR %s dB\n' "$pieces" "$(size "$work/out-pieces.mp4")" \
    "$(psnr "$work/out-pieces.mp4")"
if [ -n "$same" ]; then
    printf 'engine whole, the pieces'"'"' threads: %8.2f s  %10d bytes  PSNR %s dB\n' "$same" \
        "$(size "$work/out-same.mp4")" "$(psnr "$work/out-same.mp4")"
fi
if [ -n "$hb" ]; then
    printf 'HandBrakeCLI:     %8.2f s  %10d bytes  PSNR %s dB\n' "$hb" "$(size "$work/out-hb.mp4")" \
        "$(psnr "$work/out-hb.mp4")"
fi
printf 'pieces / whole: %.3f (target <= %.3f on %d cores)\n' "$ratio" "$target" "$cores"
if [ -n "$hb" ]; then
    printf 'pieces / HandBrakeCLI: %.3f (target <= %.3f)\n' "$(echo "$pieces / $hb" | bc -l)" "$target"
fi
printf 'size pieces / whole: %.4f\n' "$(echo "$(size "$work/out-pieces.mp4") / $(size "$work/out-whole.mp4")" | bc -l)"
echo "load average after: $(load)"
