#!/usr/bin/env bash
# The encoder component through ravel_encode on 8 generated 720p clips (each task
# single-threaded, mpeg4 + mp2):
#  1. one task at a time against the ffmpeg tool converting them one after another under the
#     same options: the median ratio of BENCH_PAIRS paired runs (default 5), target <= 1.03;
#  2. n = 2, 4, 8 tasks at once: the speed-up over the tool (best of the paired runs);
#  3. peak memory (VmHWM) of a batch of 200 queued tasks, before and while the first runs (each
#     converts 0.4 s), against one task alone: the median ratio of BENCH_PAIRS paired runs,
#     target <= 1.10.
# The ratios are printed last.
set -euo pipefail
builddir=$(cd "${1:?usage: bench_encoder.sh BUILD_DIR}" && pwd)
front="$builddir/tools/ravel_encode"
[ -x "$front" ] || { echo "missing $front (build first)"; exit 1; }
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (the time package) for the memory row"; exit 1; }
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
pairs=${BENCH_PAIRS:-5}

seconds() { # command... → its wall time in seconds
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

median() { # numbers... → their median
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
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

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $cores cores, $pairs paired runs"
ratios=()
declare -A best
bestref=""
for ((p = 0; p < pairs; p++)); do
    r=$(seconds reference)
    if [ -z "$bestref" ] || [ "$(echo "$r < $bestref" | bc -l)" -eq 1 ]; then bestref=$r; fi
    for n in 1 2 4 8; do
        t=$(seconds engine "$n")
        [ "$n" -eq 1 ] && ratios+=("$(echo "$t / $r" | bc -l)")
        if [ -z "${best[$n]:-}" ] || [ "$(echo "$t < ${best[$n]}" | bc -l)" -eq 1 ]; then best[$n]=$t; fi
    done
done
printf 'ffmpeg tool, one after another: best %.2f s\n' "$bestref"
for n in 2 4 8; do
    lim=$(( n < cores ? n : cores ))
    speedup=$(echo "$bestref / ${best[$n]}" | bc -l)
    target=$(echo "0.8 * $lim" | bc -l)
    printf 'StartTask(%d): best %.2f s  speed-up %.2f (target >= %.2f: %s)\n' "$n" "${best[$n]}" "$speedup" \
        "$target" "$( [ "$(echo "$speedup >= $target" | bc -l)" -eq 1 ] && echo met || echo missed)"
done
one=$(median "${ratios[@]}")

# Memory: the same clip 200 times (links, so each task has its own name) against once.
queued=${BENCH_QUEUED:-200}
links="$work/links"
rm -rf "$links" && mkdir -p "$links"
for ((i = 0; i < queued; i++)); do ln -s "${clips[0]}" "$links/q$i.mkv"; done
short="$outopts -t 0.4"
first_peak() { # inputs... → the peak resident set in kB of a ravel_encode batch when its first task ended
    local out="$work/mem" line hwm=""
    rm -rf "$out" && mkdir -p "$out"
    coproc ENC { exec "$front" -n 1 -i "$inopts" -o "$out" mkv "$short" "$@" 2>/dev/null; }
    local pid=$ENC_PID
    while read -r line <&"${ENC[0]}"; do
        case $line in "task 0:"*) hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status"); break ;; esac
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "${hwm:-0}"
}
alone_peak() { # → the peak resident set in kB of a ravel_encode batch of one task
    local out="$work/mem"
    rm -rf "$out" && mkdir -p "$out"
    /usr/bin/time -f %M -o "$work/peak" "$front" -quiet -n 1 -i "$inopts" -o "$out" mkv "$short" "$links/q0.mkv"
    cat "$work/peak"
}
mem=()
for ((p = 0; p < pairs; p++)); do
    a=$(alone_peak)
    b=$(first_peak "$links"/q*.mkv)
    mem+=("$(echo "$b / $a" | bc -l)")
    printf 'memory pair %d: one task %d kB, %d queued while the first runs %d kB\n' "$((p + 1))" "$a" "$queued" "$b"
done
memratio=$(median "${mem[@]}")

echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf 'one task at a time / the tool (median of %d pairs): %.3f (target <= 1.03: %s)\n' "$pairs" "$one" \
    "$( [ "$(echo "$one <= 1.03" | bc -l)" -eq 1 ] && echo met || echo missed)"
printf 'peak memory, %d queued / one alone (median of %d pairs): %.3f (target <= 1.10: %s)\n' "$queued" "$pairs" \
    "$memratio" "$( [ "$(echo "$memratio <= 1.10" | bc -l)" -eq 1 ] && echo met || echo missed)"
