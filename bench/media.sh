# Sourced by the benchmarks: small generated clips, made once per folder.
# make_clips FOLDER COUNT KIND...: COUNT clips of 2 to 5 seconds, cycling through the kinds
# (mp4, mkv, avi, ts); their paths end up in the array "files".
make_clips() {
    local media=$1 count=$2
    shift 2
    local kinds=("$@") i kind name f seconds args
    mkdir -p "$media"
    files=()
    for i in $(seq 0 $((count - 1))); do
        seconds=$((2 + i % 4))
        kind=${kinds[$((i % ${#kinds[@]}))]}
        case $kind in
            mp4) args=(-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac) ;;
            mkv) args=(-c:v mpeg4 -q:v 5 -c:a libmp3lame) ;;
            avi) args=(-c:v mpeg4 -q:v 5 -c:a mp2) ;;
            ts) args=(-c:v mpeg2video -c:a mp2 -f mpegts) ;;
            *) echo "unknown clip kind $kind" >&2; return 1 ;;
        esac
        name="clip$i.$kind"
        f="$media/$name"
        if [ ! -s "$f" ]; then
            ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=320x240:rate=25" \
                -f lavfi -i "sine=frequency=$((300 + i * 10)):sample_rate=44100" -t "$seconds" \
                "${args[@]}" "$media/tmp-$name"
            mv "$media/tmp-$name" "$f"
        fi
        files+=("$f")
    done
}
