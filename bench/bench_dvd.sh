#!/usr/bin/env bash
# Reading a 1 GiB DVD title set (two VOB parts) through the DVD reader, the way a conversion
# reads it (ravel_dvdread_bench: memory adapter, 32 KiB requests, libdvdread), against cat
# of its VOB files. Both read the same bytes from the page cache, best of three each.
# Target: reader <= 1.3 x cat.
set -euo pipefail
builddir=$(cd "${1:?usage: bench_dvd.sh BUILD_DIR}" && pwd)
bench="$builddir/bench/ravel_dvdread_bench"
[ -x "$bench" ] || { echo "missing $bench (build first)" >&2; exit 1; }

# Made once per build folder: random bytes, so nothing is cheaper to read than real video.
disc="$builddir/bench-work/dvd/BENCH_DISC"
ts="$disc/VIDEO_TS"
if [ ! -s "$ts/VTS_01_2.VOB" ]; then
    mkdir -p "$ts"
    head -c $((700 * 1024 * 1024)) /dev/urandom > "$ts/VTS_01_1.VOB"
    head -c $((324 * 1024 * 1024)) /dev/urandom > "$ts/VTS_01_2.VOB.tmp"
    mv "$ts/VTS_01_2.VOB.tmp" "$ts/VTS_01_2.VOB"
fi
vobs=("$ts/VTS_01_1.VOB" "$ts/VTS_01_2.VOB")
cat "${vobs[@]}" > /dev/null # into the page cache

now() { date +%s.%N; }
best_cat=
best_reader=
for i in 1 2 3; do
    t0=$(now)
    cat "${vobs[@]}" > /dev/null
    t1=$(now)
    c=$(echo "$t1 - $t0" | bc)
    read -r bytes r < <("$bench" "$disc" 1 2> "$builddir/bench-work/dvd/reader.err")
    [ "$bytes" -eq $((1024 * 1024 * 1024)) ] || { echo "the reader read $bytes bytes" >&2; exit 1; }
    if [ -z "$best_cat" ] || [ "$(echo "$c < $best_cat" | bc)" = 1 ]; then best_cat=$c; fi
    if [ -z "$best_reader" ] || [ "$(echo "$r < $best_reader" | bc)" = 1 ]; then best_reader=$r; fi
done
awk -v r="$best_reader" -v c="$best_cat" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" 'BEGIN {
    printf "reader (1 GiB title set, 32 KiB reads): %.3f s (%.0f MB/s)\n", r, 1024 / r
    printf "cat of its VOB files:                   %.3f s (%.0f MB/s)\n", c, 1024 / c
    printf "ratio reader/cat: %.2f (target <= 1.30), load average %s\n", r / c, load
}'
