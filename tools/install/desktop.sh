# The desktop entry and icon sizes shared by install.sh and package.sh (sourced, not run).

icon_sizes="16 24 32 48 64 128 256"

# The file types the converter opens: video and audio.
mime_types="video/mp4;video/x-m4v;video/quicktime;video/x-matroska;video/webm;video/x-msvideo;\
video/x-ms-wmv;video/x-ms-asf;video/x-flv;video/mpeg;video/mp2t;video/3gpp;video/3gpp2;video/ogg;\
video/x-ogm+ogg;video/dv;video/vnd.rn-realvideo;video/x-theora+ogg;application/vnd.rn-realmedia;\
audio/mpeg;audio/mp4;audio/aac;audio/x-aac;audio/ac3;audio/flac;audio/x-flac;audio/ogg;audio/x-vorbis+ogg;\
audio/x-wav;audio/x-ms-wma;audio/x-matroska;audio/x-aiff;audio/basic;audio/x-ape;audio/x-musepack;\
audio/x-wavpack;audio/vnd.dts;audio/mp2;"

# A path for the Exec key: quoted when it holds characters the key's syntax reserves.
desktop_exec_path() {
    local p=$1
    case "$p" in
        *[[:space:]\"\'\\\>\<\~\|\&\;\$\*\?\#\(\)\`=%]*)
            p=${p//\\/\\\\\\\\}
            p=${p//\"/\\\\\"}
            p=${p//\`/\\\\\`}
            p=${p//\$/\\\\\$}
            p=${p//%/%%}
            printf '"%s"' "$p"
            ;;
        *) printf '%s' "$p" ;;
    esac
}

# desktop_entry EXEC: the entry on stdout.
desktop_entry() {
    cat <<ENTRY
[Desktop Entry]
Type=Application
Name=Ravelstone
GenericName=Video Converter
Comment=Convert video and audio files for phones, tablets, players and the web
Exec=$1 %F
Icon=ravelstone
Terminal=false
Categories=AudioVideo;Video;AudioVideoEditing;
Keywords=convert;video;audio;encode;transcode;
MimeType=$mime_types
StartupNotify=true
ENTRY
}
