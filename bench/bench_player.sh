#!/usr/bin/env bash
# The player playing a 10 s 720p H.264 file (ravel_play) against ffplay on the same file,
# both on SDL's dummy drivers so that neither needs a sound card or a screen:
#   - without pictures (--nodisp / -nodisp: demultiplexing and sound), target <= 1.2 x;
#   - with pictures decoded and drawn (into SDL's offscreen window), for comparison;
#   - the time from Open to the first picture, target < 150 ms.
# CPU is user + system time of the whole process (/usr/bin/time).
set -euo pipefail
builddir=$(cd "${1:?usage: bench_player.sh BUILD_DIR}" && pwd)
play="$builddir/tools/ravel_play"
[ -x "$play" ] || { echo "missing $play (build first)" >&2; exit 1; }

work="$builddir/bench-work/player"
mkdir -p "$work"
clip="$work/clip720.mp4"
if [ ! -s "$clip" ]; then
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=1280x720:rate=30" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 10 \
        -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$work/tmp-clip720.mp4"
    mv "$work/tmp-clip720.mp4" "$clip"
fi
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy

# cpu_of COMMAND...: prints the CPU seconds the command used.
cpu_of() {
    /usr/bin/time -f "%U %S" -o "$work/time.txt" "$@" > "$work/out.txt" 2> "$work/err.txt" ||
        { echo "failed: $*" >&2; cat "$work/err.txt" >&2; return 1; }
    awk '{ printf "%.3f", $1 + $2 }' "$work/time.txt"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
have_ffplay=1
command -v ffplay > /dev/null || have_ffplay=0
[ $have_ffplay -eq 1 ] || echo "ffplay is not installed (it comes with the ffmpeg package): no comparison"

report() { # label player_cpu ffplay_cpu target
    if [ "$3" = "-" ]; then
        printf "%-26s player %6.3f s\n" "$1" "$2"
    else
        awk -v l="$1" -v p="$2" -v f="$3" -v t="$4" 'BEGIN {
            printf "%-26s player %6.3f s  ffplay %6.3f s  ratio %.2f%s\n", l, p, f, p / f,
                   t != "" ? sprintf(" (target <= %s)", t) : ""
        }'
    fi
}

runs=${BENCH_PLAYER_RUNS:-5}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# compare LABEL TARGET FLAGS...: medians of runs taken in turn, so a drift of the machine's
# speed reaches both.
compare() {
    local label=$1 target=$2 a="" b="" i
    shift 2
    for i in $(seq "$runs"); do
        a+="$(cpu_of "$play" --quiet "$@" "$clip")"$'\n'
        [ $have_ffplay -eq 1 ] && b+="$(cpu_of ffplay -v error -autoexit "${@/--nodisp/-nodisp}" "$clip")"$'\n'
    done
    local f=-
    [ $have_ffplay -eq 1 ] && f=$(echo -n "$b" | median)
    report "$label" "$(echo -n "$a" | median)" "$f" "$target"
}
echo "CPU seconds: medians of $runs runs each"
compare "10 s, no pictures:" 1.2 --nodisp
compare "10 s, pictures drawn:" ""

# Open to the first picture: five opens, each in a fresh process.
times=()
for i in 1 2 3 4 5; do
    "$play" --quiet --bench --max 0.5 "$clip" > "$work/out.txt" 2> "$work/err.txt"
    times+=("$(sed -n 's/^first picture: \([0-9.]*\) ms$/\1/p' "$work/out.txt")")
done
printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END {
    printf "Open to first picture:     median %.1f ms (min %.1f, max %.1f; target < 150 ms)\n", v[3], v[1], v[5]
}'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
