#!/usr/bin/env bash
# One entry point for developers and CI:
#   ./ravelstone.sh run              install what is missing, build, start the converter
#   ./ravelstone.sh test [--sanitize] install what is missing, build, run every test
#   ./ravelstone.sh build [--sanitize]
#   ./ravelstone.sh bench            build, then run the benchmarks in bench/
#   ./ravelstone.sh install [PREFIX] build, then install for this user (PREFIX: ~/.local)
#   ./ravelstone.sh package          build, then make ravelstone_<version>_<arch>.deb here
#   ./ravelstone.sh fuzz [seconds]   build the fuzz targets with clang, run each (default 60 s)
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)

packages=(
    build-essential cmake ninja-build pkg-config ccache
    qt6-base-dev libgl-dev
    libavcodec-dev libavformat-dev libavfilter-dev libavdevice-dev libavutil-dev
    libswscale-dev libswresample-dev libsdl2-dev libdvdread-dev
    libgtest-dev libgmock-dev
    ffmpeg xvfb xauth dbus-daemon
    dvdauthor genisoimage lintian
    fonts-dejavu-core fonts-liberation fonts-noto-cjk
)

install_packages() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

sanitize=OFF
builddir="$top/build"
parse_flags() {
    for a in "$@"; do
        case "$a" in
            --sanitize) sanitize=ON; builddir="$top/build-asan" ;;
            *) echo "unknown option: $a" >&2; exit 2 ;;
        esac
    done
}

build() {
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    cmake -S "$top" -B "$builddir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DRAVEL_SANITIZE="$sanitize" "${launcher[@]}" >/dev/null
    cmake --build "$builddir" -j"$(nproc)"
}

cmd=${1:-}
[ $# -gt 0 ] && shift
case "$cmd" in
    run)
        parse_flags "$@"
        install_packages
        build
        exec "$builddir/Ravelstone/ravelstone"
        ;;
    build)
        parse_flags "$@"
        install_packages
        build
        ;;
    test)
        parse_flags "$@"
        install_packages
        build
        if [ "$sanitize" = ON ]; then
            # intercept_tls_get_addr=0: GCC 12's runtime takes a dynamic TLS block that happens
            # to start 16 bytes into a page for an old glibc layout and reads a bogus range from
            # the words before it, so the leak checker's tracer crashes at exit (seen after
            # tests that dlopen the media libraries). Dynamic TLS is then not scanned for roots.
            export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
            export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"
            export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
        fi
        # Window tests need an X server; the script brings its own.
        cd "$builddir"
        xvfb-run -a -s "-screen 0 1600x1000x24" \
            ctest --output-on-failure --timeout 600 -j"$(nproc)"
        ;;
    bench)
        install_packages
        build
        "$top/bench/run_all.sh" "$builddir"
        ;;
    install)
        [ $# -le 1 ] || { echo "usage: $0 install [PREFIX]" >&2; exit 2; }
        install_packages
        build
        "$top/tools/install/install.sh" "$builddir/Ravelstone" "${1:-$HOME/.local}"
        ;;
    package)
        [ $# -eq 0 ] || { echo "usage: $0 package" >&2; exit 2; }
        packages+=(lintian)
        install_packages
        build
        version=$(sed -n 's/^project(Ravelstone VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
        deb=$("$top/tools/install/package.sh" "$builddir/Ravelstone" "$top" "$version")
        # Errors fail the package; warnings are shown.
        lintian --fail-on error "$deb"
        echo "Built $deb"
        ;;
    fuzz)
        seconds=${1:-60}
        packages+=(clang)
        install_packages
        fuzzdir="$top/build-fuzz"
        CC=clang CXX=clang++ cmake -S "$top" -B "$fuzzdir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DRAVEL_FUZZ=ON -DRAVEL_BUILD_TESTS=OFF >/dev/null
        cmake --build "$fuzzdir" -j"$(nproc)"
        export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
        export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"
        export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
        status=0
        while read -r name; do
            [ -n "$name" ] || continue
            # The shipped seeds start the corpus; what the runs add stays in build-fuzz/.
            corpus="$fuzzdir/corpus/$name"
            findings="$fuzzdir/findings/$name"
            mkdir -p "$corpus" "$findings" "$fuzzdir/logs"
            dict=()
            [ -f "$top/fuzz/$name.dict" ] && dict=(-dict="$top/fuzz/$name.dict")
            echo "== $name ($seconds s)"
            (cd "$findings" && "$fuzzdir/fuzz/ravel_fuzz_$name" "${dict[@]}" -max_total_time="$seconds" \
                -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$top/fuzz/corpus/$name") \
                >"$fuzzdir/logs/$name.log" 2>&1 || true
            grep -E "^stat::number_of_executed_units|^SUMMARY" "$fuzzdir/logs/$name.log" || true
            if [ -n "$(ls -A "$findings")" ]; then
                echo "findings in $findings (log: $fuzzdir/logs/$name.log)" >&2
                status=1
            fi
        done < "$fuzzdir/fuzzers.txt"
        exit $status
        ;;
    *)
        echo "usage: $0 run|test|build|bench [--sanitize] | install [PREFIX] | package | fuzz [seconds]" >&2
        exit 2
        ;;
esac
