#!/usr/bin/env bash
# The transcoding core's wall time on a 60 s 1080p source against the ffmpeg tool and
# HandBrakeCLI at matched settings, and the same core with every encoder on the task's thread
# (RAVEL_CORE_SERIAL=1) for before/after. Runs are paired (the tools in turn, one after the
# other); each row prints the medians and, last, their ratio. The load average is printed
# with every row: figures taken on a busy machine say little.
#   bench_pipeline.sh BUILD_DIR [RUNS] [REMUX_RUNS]
set -euo pipefail
builddir=$(cd "${1:?usage: bench_pipeline.sh BUILD_DIR [RUNS] [REMUX_RUNS]}" && pwd)
runs=${2:-5}
remux_runs=${3:-20}
convert="$builddir/tools/ravel_convert"
[ -x "$convert" ] || { echo "no $convert: build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! command -v HandBrakeCLI >/dev/null; then
    echo "installing handbrake-cli (Debian package) for the HandBrakeCLI row"
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends handbrake-cli \
        >/dev/null 2>&1 || true
fi
handbrake=$(command -v HandBrakeCLI || true)
[ -n "$handbrake" ] || echo "handbrake-cli could not be installed: the HandBrakeCLI row is skipped"

src="$work/src1080.mp4"
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 \
    -f lavfi -i sine=frequency=440:sample_rate=48000 -t 60 -ac 2 \
    -c:v libx264 -preset veryfast -c:a aac -b:a 192k "$src"

# wall CMD...: the seconds one run takes
wall() {
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>"$work/err.log" || { cat "$work/err.log" >&2; return 1; }
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}
median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

ours() { "$convert" -quiet -i "$src" "" -o "$work/our.$1" "$2 -y"; }
serial() { RAVEL_CORE_SERIAL=1 "$convert" -quiet -i "$src" "" -o "$work/serial.$1" "$2 -y"; }
# shellcheck disable=SC2086
tool() { ffmpeg -nostdin -loglevel error -y -i "$src" $2 "$work/ref.$1"; }
# x264 veryfast at its default quality (the tool's -crf 23), AAC at the tool's default 128k,
# every filter off and the picture uncropped.
hb() {
    "$handbrake" -i "$src" -o "$work/hb.mp4" -e x264 --encoder-preset veryfast -q 23 -w 1280 -l 720 \
        --crop 0:0:0:0 --non-anamorphic --no-deinterlace --no-decomb --no-detelecine --no-comb-detect \
        --no-hqdn3d --no-nlmeans --no-chroma-smooth --no-unsharp --no-lapsharp --no-deblock \
        --no-grayscale -E av_aac -B 128 -6 stereo --vfr
}

# row NAME RUNS EXT "OPTIONS" OTHER...: OTHER is tool, serial or hb
row() {
    local name=$1 n=$2 ext=$3 opts=$4 other=$5
    local a="" b="" i
    for i in $(seq "$n"); do
        # alternate which goes first, so neither always finds the cache warm
        if [ $((i % 2)) -eq 1 ]; then
            a+="$(wall ours "$ext" "$opts")"$'\n'
            b+="$(wall "$other" "$ext" "$opts")"$'\n'
        else
            b+="$(wall "$other" "$ext" "$opts")"$'\n'
            a+="$(wall ours "$ext" "$opts")"$'\n'
        fi
    done
    local ma mb
    ma=$(echo -n "$a" | median)
    mb=$(echo -n "$b" | median)
    awk -v n="$name" -v o="$other" -v ma="$ma" -v mb="$mb" -v runs="$n" -v l="$(load)" 'BEGIN {
        printf "%-44s core %7.2fs | %-6s %7.2fs | runs %2d | load %s | ratio %.3f\n",
            n, ma, o, mb, runs, l, (mb > 0 ? ma / mb : 0) }'
}

scaled="-s 1280x720 -c:v libx264 -preset veryfast -c:a aac"
unscaled="-c:v libx264 -preset veryfast -c:a aac"
echo "60 s 1920x1080 30 fps source; medians of paired runs; $(nproc) cores; load $(load)"
if [ -n "$handbrake" ]; then
    row "1080p -> 720p x264 veryfast + AAC / HandBrakeCLI" "$runs" mp4 "$scaled" hb
fi
row "1080p -> 720p x264 veryfast + AAC / ffmpeg" "$runs" mp4 "$scaled" tool
row "1080p x264 veryfast + AAC (no scaling) / ffmpeg" "$runs" mp4 "$unscaled" tool
row "1080p -> 720p, pipelined / serial core" "$runs" mp4 "$scaled" serial
row "remux -c copy / ffmpeg" "$remux_runs" mkv "-c copy" tool
