#!/usr/bin/env bash
# ravelstone-cli -j 4 over 8 generated 720p clips against HandBrakeCLI converting the same 8
# files one after another (it runs one job at a time) at matched x264 settings: H.264 at the
# profile's automatic 3200 kbit/s (1280 x 720 / 288), x264's medium preset, 25 fps, AAC at
# 128 kbit/s in MP4. Reports both wall times and the ratio (target: below 0.5 on a machine
# with 4 or more cores). HandBrakeCLI comes from Debian's handbrake-cli package, installed
# here when missing; without it only ravelstone-cli's time is reported.
set -euo pipefail
builddir=$(cd "${1:?usage: bench_cli.sh BUILD_DIR}" && pwd)
cli="$builddir/Ravelstone/ravelstone-cli"
[ -x "$cli" ] || { echo "missing $cli (build first)"; exit 1; }
work="$builddir/bench-work/cli"
media="$work/media"
mkdir -p "$media"
seconds=${BENCH_SECONDS:-20}

clips=()
for i in 1 2 3 4 5 6 7 8; do
    f="$media/clip$i-${seconds}s.mkv"
    if [ ! -s "$f" ]; then
        ffmpeg -v error -y -nostdin -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=$seconds" \
            -f lavfi -i "sine=frequency=$((200 + 50 * i)):sample_rate=48000:duration=$seconds" -ac 2 \
            -c:v mpeg4 -q:v 3 -c:a aac -b:a 128k "$media/tmp.mkv"
        mv "$media/tmp.mkv" "$f"
    fi
    clips+=("$f")
done

if ! command -v HandBrakeCLI >/dev/null; then
    echo "HandBrakeCLI is missing: installing Debian's handbrake-cli package"
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo -n)
    if ! DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends handbrake-cli \
        >"$work/apt.log" 2>&1; then
        echo "could not install handbrake-cli (see $work/apt.log): HandBrake's time is left out"
    fi
fi

cores=$(nproc)
elapsed() { # command...: wall seconds
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

ours() {
    local out="$work/ravelstone"
    rm -rf "$out" "$work/home" && mkdir -p "$out" "$work/home"
    HOME="$work/home" "$cli" -p "MP4 Video (H.264, AAC)" -j 4 -o "$out" "${clips[@]}"
}

handbrake() {
    local out="$work/handbrake" f
    rm -rf "$out" && mkdir -p "$out"
    for f in "${clips[@]}"; do
        HandBrakeCLI -i "$f" -o "$out/$(basename "$f" .mkv).mp4" -f av_mp4 -e x264 --encoder-preset medium \
            -b 3200 -r 25 --cfr -w 1280 -l 720 --crop 0:0:0:0 --non-anamorphic -E av_aac -B 128 -R 48 -6 stereo
    done
}

load=$(cut -d' ' -f1-3 /proc/loadavg)
t_ours=$(elapsed ours)
n_ours=$(find "$work/ravelstone" -name '*.mp4' -size +0 | wc -l)
printf 'ravelstone-cli -j 4, 8 files of %d s: %.2f s (%d outputs; %d cores; load before %s)\n' \
    "$seconds" "$t_ours" "$n_ours" "$cores" "$load"
if command -v HandBrakeCLI >/dev/null; then
    t_hb=$(elapsed handbrake)
    n_hb=$(find "$work/handbrake" -name '*.mp4' -size +0 | wc -l)
    ratio=$(echo "$t_ours / $t_hb" | bc -l)
    met=$([ "$(echo "$ratio < 0.5" | bc -l)" -eq 1 ] && echo met || echo missed)
    [ "$cores" -lt 4 ] && met="$met; fewer than 4 cores, the target does not apply"
    printf 'HandBrakeCLI, one after another: %.2f s (%d outputs)\n' "$t_hb" "$n_hb"
    printf 'ratio %.3f (target < 0.5: %s; load after %s)\n' "$ratio" "$met" "$(cut -d' ' -f1-3 /proc/loadavg)"
fi
