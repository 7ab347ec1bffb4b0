#!/usr/bin/env bash
# The conversion road under load (ravel_soak_bench): 200 short clips added to a real main window
# and converted with the MP4 profile 8 at a time, with 20 cancels in between and a few tasks
# the encoder refuses. Passes when every task is finished and correct (ffprobe) or failed with a
# message naming it, the output folder holds only the finished outputs (no partial file under a
# final name), and file descriptors, threads and memory are back to their start.
set -euo pipefail
source "$(dirname "$0")/media.sh"
builddir=$(cd "${1:?usage: bench_soak.sh BUILD_DIR}" && pwd)
front="$builddir/bench/ravel_soak_bench"
[ -x "$front" ] || { echo "missing $front (build first)" >&2; exit 1; }

work="$builddir/bench-work/soak"
mkdir -p "$work/media"
make_clips "$work/media" 200 mp4 mkv avi ts

rm -rf "$work/home" "$work/out"
mkdir -p "$work/home"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$front" "$work/out" "${files[@]}" 2> "$work/soak.err" || {
    status=$?
    echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
    tail -20 "$work/soak.err" >&2
    exit $status
}
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
