#!/usr/bin/env bash
# Converts 8 generated 720p clips with the encoder component running n = 1, 2, 4, 8 tasks at
# once (each task single-threaded) and compares the wall time with converting them one
# after another with the ffmpeg tool under the same options. Each figure is the best of
# BENCH_REPEAT runs (default 3), so a busy machine disturbs it less.
set -euo pipefail
builddir=$(cd "${1:?usage: bench_encoder.sh BUILD_DIR}" && pwd)
front="$builddir/tools/ravel_encode"
[ -x "$front" ] || { echo "missing $front (build first)"; exit 1; }
work="$builddir/bench-work/encoder"
media="$work/media"
mkdir -p "$media"

clips=()
for i in 1 2 3 4 5 6 7 8; do
    f="$media/clip$i.mkv"
    if [ ! -s "$f" ]; then
        ffmpeg -v error -y -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=6" \
            -f lavfi -i "sine=frequency=$((200 + 50 * i)):duration=6" \
            -c:v mpeg4 -q:v 3 -c:a pcm_s16le "$f"
    fi
    clips+=("$f")
done

inopts="-threads 1"
outopts="-c:v mpeg4 -q:v 4 -c:a mp2 -b:a 128k -threads 1"
cores=$(nproc)

repeat=${BENCH_REPEAT:-3}

wall() { # command... → the best wall time in seconds of $repeat runs
    local best="" start end t i
    for ((i = 0; i < repeat; i++)); do
        start=$(date +%s.%N)
        "$@" >/dev/null
        end=$(date +%s.%N)
        t=$(echo "$end - $start" | bc -l)
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" -eq 1 ]; then best=$t; fi
    done
    echo "$best"
}

reference() {
    local out="$work/ref"
    rm -rf "$out" && mkdir -p "$out"
    for f in "${clips[@]}"; do
        ffmpeg -v error -y -nostdin -threads 1 -i "$f" -filter_threads 1 $outopts "$out/$(basename "$f" .mkv).mkv"
    done
}

engine() { # n
    local out="$work/n$1"
    rm -rf "$out" && mkdir -p "$out"
    "$front" -quiet -n "$1" -i "$inopts" -o "$out" mkv "$outopts" "${clips[@]}"
}

ref=$(wall reference)
printf 'ffmpeg tool, one after another: %.2f s (%d cores, best of %d, load %s)\n' "$ref" "$cores" "$repeat" \
    "$(cut -d' ' -f1 /proc/loadavg)"
for n in 1 2 4 8; do
    t=$(wall engine "$n")
    lim=$(( n < cores ? n : cores ))
    speedup=$(echo "$ref / $t" | bc -l)
    ratio=$(echo "$t / $ref" | bc -l)
    target=$(echo "0.8 * $lim" | bc -l)
    verdict=$(echo "$speedup >= $target" | bc -l)
    extra=""
    if [ "$n" -eq 1 ]; then
        extra=$(printf ' (target ratio <= 1.03: %s)' "$( [ "$(echo "$ratio <= 1.03" | bc -l)" -eq 1 ] && echo met || echo missed)")
    fi
    printf 'StartTask(%d): %.2f s  speed-up %.2f (target >= %.2f: %s)  ratio %.3f%s\n' \
        "$n" "$t" "$speedup" "$target" "$( [ "$verdict" -eq 1 ] && echo met || echo missed)" "$ratio" "$extra"
done
