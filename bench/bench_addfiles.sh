#!/usr/bin/env bash
# Adding 100 small files through the real main window (ravel_addfiles_bench: the drop's import,
# probing on the import worker, thumbnails, task fill, list repaints) against the decoder alone
# probing and thumbnailing the same files (ravel_probe --thumbnails --at 2, one process).
# The import is timed inside the front (what the user waits for after a drop); the whole
# process is shown too. The import worker probes several files at once (up to the cores), the
# decoder one after another. Target: import <= 0.50 x decoder, the median of BENCH_PAIRS
# paired rounds (default 5).
set -euo pipefail
source "$(dirname "$0")/media.sh"
builddir=$(cd "${1:?usage: bench_addfiles.sh BUILD_DIR}" && pwd)
front="$builddir/bench/ravel_addfiles_bench"
probe="$builddir/tools/ravel_probe"
for x in "$front" "$probe"; do [ -x "$x" ] || { echo "missing $x (build first)" >&2; exit 1; }; done

work="$builddir/bench-work/addfiles"
media="$work/media"
mkdir -p "$media"

make_clips "$media" 100 mp4 mkv avi ts

now() { date +%s.%N; }

# Warm the page cache so neither run pays for the first read.
cat "${files[@]}" > /dev/null

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
pairs=${BENCH_PAIRS:-5}
best_probe=999999; best_window=999999; best_import=999999
ratios=()
for ((round = 1; round <= pairs; round++)); do
    rm -rf "$work/thumbs" "$work/home"; mkdir -p "$work/thumbs" "$work/home"
    t0=$(now)
    "$probe" --thumbnails "$work/thumbs" --at 2 "${files[@]}" > "$work/probe.log" 2> "$work/probe.err"
    t1=$(now)
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$front" "${files[@]}" > "$work/window.log" 2> "$work/window.err" || {
        echo "the window did not add every file:" >&2; cat "$work/window.log" "$work/window.err" >&2; exit 1; }
    t2=$(now)
    made=$(ls "$work/thumbs" | wc -l)
    [ "$made" -eq 100 ] || { echo "the decoder made $made of 100 thumbnails" >&2; exit 1; }
    p=$(echo "$t1 - $t0" | bc); w=$(echo "$t2 - $t1" | bc); i=$(awk '{ print $2 }' "$work/window.log")
    ratios+=("$(echo "$i / $p" | bc -l)")
    read -r best_probe best_window best_import < <(awk -v bp="$best_probe" -v bw="$best_window" -v bi="$best_import" \
        -v p="$p" -v w="$w" -v i="$i" \
        'BEGIN { printf "%f %f %f\n", (p < bp ? p : bp), (w < bw ? w : bw), (i < bi ? i : bi) }')
done
median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

awk -v p="$best_probe" -v w="$best_window" -v i="$best_import" 'BEGIN {
    printf "decoder (ravel_probe: probe + thumbnail, whole process): best %.3f s\n", p
    printf "window  (drop import of 100 files in the main window):   best %.3f s\n", i
    printf "window  (the same, whole process with window start-up):  best %.3f s\n", w
}'
printf 'ratio import/decoder (median of %d pairs): %.2f (target <= 0.50: %s)\n' "$pairs" "$median" \
    "$( [ "$(echo "$median <= 0.50" | bc -l)" -eq 1 ] && echo met || echo missed)"

