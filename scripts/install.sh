#!/usr/bin/env bash
# Installs the built plug-ins and programs so that hosts and desktop menus find them, or removes them.
#
#   bash scripts/install.sh                  for this user: ~/.lv2, ~/.vst3, ~/.local/bin, and the
#                                            desktop entry and its icon in ~/.local/share
#   bash scripts/install.sh --prefix DIR     under DIR: lib/lv2, lib/vst3, bin, share/applications,
#                                            share/icons (for example /usr/local, as root)
#   bash scripts/install.sh [--prefix DIR] --uninstall
#                                            removes what the same install put there
#
# The build must exist (bash scripts/build.sh; TALLOWBRIGHT_BUILD names another build folder). Every
# installed path is listed in <data folder>/tallowbright/installed-files, which --uninstall reads;
# nothing else is removed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${TALLOWBRIGHT_BUILD:-$root/build}"
prefix="" uninstall=false

usage() { sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
    case $1 in
        --prefix) [ $# -ge 2 ] || { echo "install.sh: --prefix needs a folder" >&2; exit 1; }; prefix=$2; shift 2 ;;
        --uninstall) uninstall=true; shift ;;
        -h|--help) usage; exit 0 ;;
        *) echo "install.sh: unknown argument '$1'" >&2; usage >&2; exit 1 ;;
    esac
done

if [ -n "$prefix" ]; then
    mkdir -p "$prefix"
    prefix=$(cd "$prefix" && pwd)
    lv2_dir="$prefix/lib/lv2" vst3_dir="$prefix/lib/vst3" bin_dir="$prefix/bin"
    apps_dir="$prefix/share/applications" data_dir="$prefix/share/tallowbright"
    icons_dir="$prefix/share/icons/hicolor/scalable/apps"
else
    : "${HOME:?install.sh: HOME is not set; give --prefix DIR}"
    lv2_dir="$HOME/.lv2" vst3_dir="$HOME/.vst3" bin_dir="$HOME/.local/bin"
    apps_dir="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
    data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/tallowbright"
    icons_dir="${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor/scalable/apps"
fi
manifest="$data_dir/installed-files"

if $uninstall; then
    [ -f "$manifest" ] || { echo "install.sh: nothing to remove: $manifest does not exist" >&2; exit 1; }
    while IFS= read -r path; do
        [ -n "$path" ] && rm -rf -- "$path" && echo "removed $path"
    done <"$manifest"
    rm -f -- "$manifest"
    rmdir -- "$data_dir" 2>/dev/null || true
    exit 0
fi

if [ ! -f "$build/cmake_install.cmake" ]; then
    echo "install.sh: no build in $build; build first: bash scripts/build.sh" >&2
    exit 1
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage" >/dev/null

installed=()
put() { # put SOURCE DESTINATION_FOLDER: a file or a bundle folder, replacing an earlier install of it
    local target="$2/$(basename "$1")"
    mkdir -p "$2"
    [ -e "$target" ] && echo "replacing $target" && rm -rf -- "$target"
    cp -a "$1" "$target"
    installed+=("$target")
    echo "installed $target"
}
put "$stage/lib/lv2/Tallowbright.lv2" "$lv2_dir"
put "$stage/lib/vst3/Tallowbright.vst3" "$vst3_dir"
put "$stage/bin/tallowbright" "$bin_dir"
put "$stage/bin/tallowbright-render" "$bin_dir"
# The menu entry starts the installed program by its full path: ~/.local/bin need not be on PATH.
sed "s|^Exec=.*|Exec=$bin_dir/tallowbright|" "$stage/share/applications/tallowbright.desktop" \
    >"$stage/tallowbright.desktop"
put "$stage/tallowbright.desktop" "$apps_dir"
put "$stage/share/icons/hicolor/scalable/apps/tallowbright.svg" "$icons_dir"

mkdir -p "$data_dir"
printf '%s\n' "${installed[@]}" >"$manifest"
echo "listed in $manifest (bash scripts/install.sh${prefix:+ --prefix $prefix} --uninstall removes them)"
