#!/usr/bin/env bash
# Builds the Debian package of a built program folder.
#   package.sh PROGRAM_FOLDER OUTPUT_FOLDER VERSION
# Writes OUTPUT_FOLDER/ravelstone_<VERSION>_amd64.deb: the program folder in /usr/lib/ravelstone,
# ravelstone and ravelstone-cli in /usr/bin, the desktop entry, the icons, the manual pages and
# the copyright file; Depends names the packages of the libraries the programs are linked
# with and of those the engine opens at run time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/desktop.sh"

src=$(cd -- "${1:?usage: package.sh PROGRAM_FOLDER OUTPUT_FOLDER VERSION}" && pwd -P)
out=${2:?usage: package.sh PROGRAM_FOLDER OUTPUT_FOLDER VERSION}
version=${3:?usage: package.sh PROGRAM_FOLDER OUTPUT_FOLDER VERSION}
arch=$(dpkg --print-architecture)
mkdir -p -- "$out"
out=$(cd -- "$out" && pwd -P)

stage=$(mktemp -d)
trap 'rm -rf -- "$stage"' EXIT
root="$stage/root"
lib="$root/usr/lib/ravelstone"
mkdir -p "$lib" "$root/usr/bin" "$root/usr/share/applications" "$root/usr/share/doc/ravelstone" \
    "$root/usr/share/man/man1" "$root/DEBIAN"

# The program folder without the uninstaller: the package manager removes the package.
(cd "$src" && find . -type d -print0) | (cd "$lib" && xargs -0 mkdir -p)
(cd "$src" && find . -type f ! -name Unin00000 ! -name Uninstall.txt ! -name .generated -print0) |
    while IFS= read -r -d '' f; do
        mode=0644
        [ -x "$src/$f" ] && mode=0755
        install -m "$mode" "$src/$f" "$lib/$f"
    done
# The folder of engine libraries that are preferred over the system's stays, empty.
touch "$lib/Data/.keep"
for program in ravelstone ravelstone-cli; do
    strip --strip-unneeded --remove-section=.comment --remove-section=.note "$lib/$program"
    ln -s "../lib/ravelstone/$program" "$root/usr/bin/$program"
done

desktop_entry ravelstone >"$root/usr/share/applications/ravelstone.desktop"
for size in $icon_sizes; do
    install -D -m 0644 "$src/Icons/ravelstone-$size.png" "$root/usr/share/icons/hicolor/${size}x${size}/apps/ravelstone.png"
done

year=$(date -u +%Y)
cat >"$root/usr/share/doc/ravelstone/copyright" <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ravelstone
Source: https://www.example.com/ravelstone/

Files: *
Copyright: 2010-$year The Ravelstone developers
License: other
 Ravelstone is distributed under the terms its developers set for it; this
 package grants no further rights.
COPYRIGHT
{
    echo "ravelstone ($version) unstable; urgency=medium"
    echo
    echo "  * Release $version."
    echo
    echo " -- The Ravelstone developers <ravelstone@example.com>  $(date -u -R)"
} | gzip -9n >"$root/usr/share/doc/ravelstone/changelog.gz"

man_page() { # name summary
    {
        echo ".TH $(echo "$1" | tr a-z A-Z) 1 \"\" \"ravelstone $version\" \"User Commands\""
        echo ".SH NAME"
        echo "$1 \\- $2"
        echo ".SH SYNOPSIS"
        echo ".B $1"
        echo "[\\fIOPTIONS\\fR] [\\fIFILE\\fR...]"
        echo ".SH DESCRIPTION"
        cat
    } | gzip -9n >"$root/usr/share/man/man1/$1.1.gz"
}
man_page ravelstone "convert video and audio files" <<'MAN'
Ravelstone converts video and audio files into formats for phones, tablets, players, discs
and the web. Files named on the command line are added to its list; when the program is
already running they are handed to the running copy.
.SH SEE ALSO
.BR ravelstone-cli (1)
MAN
{
    echo "ravelstone-cli converts files with the converter's profiles from the command line."
    echo ".SH OPTIONS"
    echo ".nf"
    "$src/ravelstone-cli" --help | sed 's/\\/\\\\/g; s/^\./\\\&./'
    echo ".fi"
} | man_page ravelstone-cli "convert video and audio files from the command line"

# Depends: the packages of the linked libraries (as dpkg-shlibdeps finds them) and of the
# libraries opened at run time, by their file names.
shlibs=$(cd "$stage" && mkdir -p debian && printf 'Source: ravelstone\n\nPackage: ravelstone\nArchitecture: any\n' \
    >debian/control && dpkg-shlibdeps -O -e"$lib/ravelstone" -e"$lib/ravelstone-cli" 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')
opened=()
for so in libavcodec.so.59 libavdevice.so.59 libavfilter.so.8 libavformat.so.59 libavutil.so.57 \
    libswresample.so.4 libswscale.so.6 libSDL2-2.0.so.0 libdvdread.so.8; do
    pkg=$(dpkg -S "*/$so" 2>/dev/null | head -n1 | cut -d: -f1)
    [ -n "$pkg" ] || { echo "package: no installed package holds $so" >&2; exit 1; }
    opened+=("$pkg")
done
# The window needs the X11 platform plugin and a font; neither is linked.
depends="$shlibs, $(printf '%s, ' "${opened[@]}")qt6-qpa-plugins, fonts-dejavu-core"

size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
cat >"$root/DEBIAN/control" <<CONTROL
Package: ravelstone
Version: $version
Architecture: $arch
Maintainer: The Ravelstone developers <ravelstone@example.com>
Installed-Size: $size
Depends: $depends
Section: video
Priority: optional
Homepage: https://www.example.com/ravelstone/
Description: video converter for phones, tablets, players and the web
 Ravelstone converts video and audio files with profiles for containers and
 devices, several at a time: trim, crop, effects, subtitles and merging in a
 window, and ravelstone-cli for batch conversions from the command line.
CONTROL

(cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z | xargs -0 md5sum) \
    >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/md5sums" "$root/DEBIAN/control"
find "$root" -type d -exec chmod 0755 {} +
deb="$out/ravelstone_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
