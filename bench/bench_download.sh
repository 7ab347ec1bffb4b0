#!/usr/bin/env bash
# Downloading a 200 MiB file from the project's HTTP server on 127.0.0.1 through the real
# main window's download worker (ravel_download_bench fetch: Qt Network, the partial file,
# the rename, Download.ini, the list's progress) against curl of the same address into a
# file on the same disk. The server runs in a process of its own for both. Best of three
# each. Target: worker <= 1.2 x curl.
set -euo pipefail
builddir=$(cd "${1:?usage: bench_download.sh BUILD_DIR}" && pwd)
bench="$builddir/bench/ravel_download_bench"
[ -x "$bench" ] || { echo "missing $bench (build first)" >&2; exit 1; }
command -v curl > /dev/null || { echo "curl is not installed" >&2; exit 1; }

work="$builddir/bench-work/download"
mkdir -p "$work"
data="$work/video.bin"
size=$((200 * 1024 * 1024))
if [ ! -s "$data" ] || [ "$(stat -c %s "$data")" -ne $size ]; then
    head -c $size /dev/urandom > "$data.tmp"
    mv "$data.tmp" "$data"
fi

"$bench" serve "$data" > "$work/port" 2> "$work/serve.err" &
server=$!
trap 'kill $server 2> /dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(head -1 "$work/port")/video.bin"

now() { date +%s.%N; }
best_curl=
best_worker=
for round in 1 2 3; do
    rm -f "$work/curl.out"
    t0=$(now)
    curl -s --noproxy '*' -o "$work/curl.out" "$url"
    t1=$(now)
    c=$(echo "$t1 - $t0" | bc)
    [ "$(stat -c %s "$work/curl.out")" -eq $size ] || { echo "curl fetched a short file" >&2; exit 1; }
    rm -rf "$work/home"
    mkdir -p "$work/home"
    read -r w bytes < <(HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$bench" fetch "$url" 2> "$work/fetch.err")
    [ "$bytes" -eq $size ] || { echo "the worker wrote $bytes bytes" >&2; exit 1; }
    if [ -z "$best_curl" ] || [ "$(echo "$c < $best_curl" | bc)" = 1 ]; then best_curl=$c; fi
    if [ -z "$best_worker" ] || [ "$(echo "$w < $best_worker" | bc)" = 1 ]; then best_worker=$w; fi
done
rm -f "$work/curl.out"
rm -rf "$work/home"
awk -v w="$best_worker" -v c="$best_curl" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" 'BEGIN {
    printf "download worker (200 MiB from 127.0.0.1): %.3f s (%.0f MB/s)\n", w, 200 / w
    printf "curl of the same address:                 %.3f s (%.0f MB/s)\n", c, 200 / c
    printf "ratio worker/curl: %.2f (target <= 1.20), load average %s\n", w / c, load
}'
