#!/usr/bin/env bash
# scripts/install.sh as a user runs it, checked with the hosts' own lookup:
#  - into a prefix: lv2ls on that prefix lists the plug-in, the VST3 bundle holds its binary, the
#    programs run, desktop-file-validate accepts the menu entry and its icon lies in the icon theme;
#  - for a user (a fresh HOME): lv2ls with no LV2_PATH at all, as a host starts, finds the plug-in in
#    ~/.lv2, and the menu entry starts the installed program by its full path and finds its icon;
#  - --uninstall removes every installed file and the plug-in is gone for lv2ls.
# Usage: install-test.sh PROJECT_ROOT PLUGIN_URI   (TALLOWBRIGHT_BUILD names the build folder)
set -euo pipefail
root=$1 uri=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$work/prefix"
bash "$root/scripts/install.sh" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install into a prefix"; }
LV2_PATH="$prefix/lib/lv2" lv2ls | grep -qxF "$uri" || fail "lv2ls does not find the plug-in under $prefix/lib/lv2"
[ -f "$prefix/lib/vst3/Tallowbright.vst3/Contents/x86_64-linux/Tallowbright.so" ] || fail "the VST3 bundle has no binary"
"$prefix/bin/tallowbright-render" --version | grep -q . || fail "the installed renderer does not run"
desktop-file-validate "$prefix/share/applications/tallowbright.desktop" || fail "desktop-file-validate rejects the menu entry"
grep -qx "Exec=$prefix/bin/tallowbright" "$prefix/share/applications/tallowbright.desktop" ||
    fail "the menu entry does not start $prefix/bin/tallowbright"
icon=$(sed -n 's/^Icon=//p' "$prefix/share/applications/tallowbright.desktop")
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the menu entry's icon '$icon' is not installed"

home="$work/home"
mkdir -p "$home"
HOME="$home" XDG_DATA_HOME="" bash "$root/scripts/install.sh" >"$work/user.log" || { cat "$work/user.log"; fail "install for a user"; }
(unset LV2_PATH; HOME="$home" lv2ls) | grep -qxF "$uri" || fail "a host's default LV2 path does not find the plug-in in ~/.lv2"
[ -d "$home/.vst3/Tallowbright.vst3" ] || fail "no ~/.vst3/Tallowbright.vst3"
grep -qx "Exec=$home/.local/bin/tallowbright" "$home/.local/share/applications/tallowbright.desktop" ||
    fail "the user's menu entry does not start ~/.local/bin/tallowbright"
[ -f "$home/.local/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the user's menu entry has no icon"

HOME="$home" XDG_DATA_HOME="" bash "$root/scripts/install.sh" --uninstall >/dev/null
bash "$root/scripts/install.sh" --prefix "$prefix" --uninstall >/dev/null
left=$(find "$home" "$prefix" -type f | wc -l)
[ "$left" -eq 0 ] || { find "$home" "$prefix" -type f; fail "--uninstall left $left files"; }
LV2_PATH="$prefix/lib/lv2" lv2ls | grep -qxF "$uri" && fail "lv2ls still lists the plug-in after --uninstall"
echo "PASS: installed into a prefix and for a user, found by lv2ls, removed again"
