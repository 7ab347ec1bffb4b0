#!/usr/bin/env bash
# Installs a built program folder for one user (or into any prefix) and records what it wrote.
#   install.sh PROGRAM_FOLDER [PREFIX]        (PREFIX defaults to ~/.local)
# Writes PREFIX/lib/ravelstone/ (the program folder), PREFIX/bin/ravelstone and ravelstone-cli,
# the desktop entry in PREFIX/share/applications/, the icons in the hicolor theme, and
# PREFIX/lib/ravelstone/Uninstall.txt: every file written and every folder made, which is exactly
# what the uninstaller (Unin00000 in the program folder) removes again.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/desktop.sh"

src=${1:?usage: install.sh PROGRAM_FOLDER [PREFIX]}
prefix=${2:-$HOME/.local}
[ -x "$src/ravelstone" ] || { echo "install: $src holds no built program (build first)" >&2; exit 1; }
mkdir -p -- "$prefix" 2>/dev/null || true
prefix=$(cd -- "$prefix" && pwd -P)
src=$(cd -- "$src" && pwd -P)
dest="$prefix/lib/ravelstone"
if [ "$dest" = "$src" ]; then
    echo "install: the prefix holds the build itself" >&2
    exit 1
fi

files=()
dirs=()
# An earlier install of this prefix: its entries stay on the list, so one uninstall removes both.
if [ -f "$dest/Uninstall.txt" ] && [ "$(head -n1 "$dest/Uninstall.txt")" = "Ravelstone Uninstall" ]; then
    while IFS= read -r line; do
        case "$line" in
            "Ravelstone Uninstall") ;;
            "<DIR>"*) dirs+=("${line#<DIR>}") ;;
            *) [ -n "$line" ] && files+=("$line") ;;
        esac
    done <"$dest/Uninstall.txt"
fi

# Makes a folder and each missing parent, remembering those it made.
make_dir() {
    local d=$1 missing=()
    while [ ! -d "$d" ]; do
        missing=("$d" "${missing[@]}")
        d=$(dirname -- "$d")
    done
    local m
    for m in "${missing[@]}"; do
        mkdir -- "$m"
        dirs+=("$m")
    done
}

# put MODE SOURCE TARGET
put() {
    make_dir "$(dirname -- "$3")"
    rm -f -- "$3"
    install -m "$1" -- "$2" "$3"
    files+=("$3")
}

# write MODE TARGET: the text on stdin
write() {
    make_dir "$(dirname -- "$2")"
    local tmp
    tmp=$(mktemp)
    cat >"$tmp"
    put "$1" "$tmp" "$2"
    rm -f -- "$tmp"
}

# The program folder, as built (Uninstall.txt is written last, below).
make_dir "$dest"
while IFS= read -r -d '' d; do
    make_dir "$dest${d#"$src"}"
done < <(find "$src" -mindepth 1 -type d -print0)
while IFS= read -r -d '' f; do
    rel=${f#"$src"/}
    [ "$rel" = Uninstall.txt ] && continue
    mode=0644
    [ -x "$f" ] && mode=0755
    put "$mode" "$f" "$dest/$rel"
done < <(find "$src" -type f -print0)

# Launchers: the programs find their folder from their own path, so a small script starts them.
for program in ravelstone ravelstone-cli; do
    write 0755 "$prefix/bin/$program" <<SCRIPT
#!/bin/sh
exec $(printf '%q' "$dest/$program") "\$@"
SCRIPT
done

# (Not through a pipe: the list of written files lives in this shell.)
write 0644 "$prefix/share/applications/ravelstone.desktop" < <(desktop_entry "$(desktop_exec_path "$prefix/bin/ravelstone")")
for size in $icon_sizes; do
    put 0644 "$src/Icons/ravelstone-$size.png" "$prefix/share/icons/hicolor/${size}x${size}/apps/ravelstone.png"
done

# The desktop's list of programs for each file type; the cache it writes goes with the
# program when this install made it.
apps="$prefix/share/applications"
if command -v update-desktop-database >/dev/null; then
    had_cache=0
    [ -e "$apps/mimeinfo.cache" ] && had_cache=1
    update-desktop-database -q "$apps" || true
    [ $had_cache -eq 0 ] && [ -e "$apps/mimeinfo.cache" ] && files+=("$apps/mimeinfo.cache")
fi

# What the uninstaller removes: every file, then the folders this install made, deepest first.
list="$dest/Uninstall.txt"
{
    echo "Ravelstone Uninstall"
    printf '%s\n' "${files[@]}" "$list" | awk '!seen[$0]++'
    if [ ${#dirs[@]} -gt 0 ]; then
        printf '%s\n' "${dirs[@]}" | awk '!seen[$0]++' | awk '{ print gsub("/", "/") "\t" $0 }' |
            sort -t "$(printf '\t')" -k1,1nr -k2 | cut -f2- | sed 's/^/<DIR>/'
    fi
} >"$list.tmp"
mv -- "$list.tmp" "$list"
chmod 0644 "$list"

echo "Installed into $prefix (the program folder is $dest)."
echo "To remove it again: $dest/Unin00000"
