#!/usr/bin/env bash
# The transcoding core (through ravel_convert) against the installed ffmpeg tool on the
# same conversions: median wall time and peak memory of several runs, and the ratios.
set -euo pipefail
builddir=$(cd "${1:?usage: bench_core.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-3}
convert="$builddir/tools/ravel_convert"
[ -x "$convert" ] || { echo "no $convert: build first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

src="$work/src720.mp4"
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30 \
    -f lavfi -i sine=frequency=440:sample_rate=48000 -t 10 -ac 2 \
    -c:v libx264 -preset veryfast -c:a aac "$src"

# measure OUT CMD...: prints "wall_seconds max_rss_kb" of one run
measure() {
    local log="$work/time.log"
    /usr/bin/time -v "$@" > /dev/null 2> "$log" || { cat "$log" >&2; return 1; }
    local wall rss
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$log" |
        awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
    echo "$wall $rss"
}

median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

# job NAME OUTPUT_SUFFIX "OUTPUT OPTIONS"
job() {
    local name=$1 ext=$2 opts=$3
    local ours="" theirs=""
    for _ in $(seq "$runs"); do
        # shellcheck disable=SC2086
        theirs+="$(measure ffmpeg -nostdin -loglevel error -y -i "$src" $opts "$work/ref.$ext")"$'\n'
        ours+="$(measure "$convert" -quiet -i "$src" "" -o "$work/our.$ext" "$opts")"$'\n'
    done
    local ot tt om tm
    ot=$(echo -n "$ours" | awk '{print $1}' | median)
    tt=$(echo -n "$theirs" | awk '{print $1}' | median)
    om=$(echo -n "$ours" | awk '{print $2}' | median)
    tm=$(echo -n "$theirs" | awk '{print $2}' | median)
    awk -v n="$name" -v ot="$ot" -v tt="$tt" -v om="$om" -v tm="$tm" 'BEGIN {
        printf "%-22s core %7.2fs %8d kB | ffmpeg %7.2fs %8d kB | time x%.3f  memory x%.3f\n",
            n, ot, om, tt, tm, (tt > 0 ? ot / tt : 0), (tm > 0 ? om / tm : 0) }'
}

echo "median of $runs runs (targets: time <= x1.03, memory <= x1.10)"
job "h264 720p encode" mp4 "-c:v libx264 -c:a aac"
job "mpeg4 avi encode" avi "-c:v mpeg4 -c:a libmp3lame"
job "remux -c copy" mkv "-c copy"
job "mp3 extraction" mp3 "-vn -c:a libmp3lame"
