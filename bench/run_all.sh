#!/usr/bin/env bash
# Runs every benchmark script in this folder against a build folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
builddir=${1:?usage: run_all.sh BUILD_DIR}
found=0
for b in "$here"/bench_*.sh; do
    [ -e "$b" ] || continue
    found=1
    echo "== $(basename "$b")"
    "$b" "$builddir"
done
[ $found -eq 1 ] || echo "no benchmarks yet"
