#!/usr/bin/env bash
# Settings reads from a 9 MB Se001.ini: the first read parses it, later reads of the unchanged
# file look only at its status. Target: later reads under 1 ms each (they parsed the whole
# file every time before).
set -euo pipefail
builddir=$(cd "${1:?usage: bench_ini.sh BUILD_DIR}" && pwd)
bench="$builddir/bench/ravel_ini_bench"
[ -x "$bench" ] || { echo "missing $bench (build first)" >&2; exit 1; }
work="$builddir/bench-work/ini"
mkdir -p "$work"
"$bench" "$work"
