#!/usr/bin/env bash
# The Debian package as `cpack -G DEB` makes it in the build folder, checked with Debian's own tools:
#  - its file name, name, version (the VERSION file's) and architecture, and dependencies that
#    dpkg-shlibdeps computed from the binaries (versioned, libc6 among them);
#  - lintian reports no error and no warning;
#  - unpacked into a scratch root with dpkg -x: exactly the expected files, all under /usr; lv2ls finds
#    the plug-in there; the renderer runs and it, the LV2 description (release, minor and micro
#    version) and the changelog carry the package's version; the copyright file parses as machine-readable
#    with every licence's text, the project's own files under GPL-3+ as LICENSE and the About text say; the
#    desktop entry validates, starts a packaged program and names the packaged icon, which renders.
# Usage: package-test.sh BUILD_DIR VERSION_FILE PLUGIN_URI
set -euo pipefail
build=$1 version=$(head -n 1 "$2") uri=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The package goes to the scratch folder, so the test leaves no file in the build folder.
(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack -G DEB"; }
arch=$(dpkg --print-architecture)
deb="$work/out/tallowbright_${version}_${arch}.deb"
[ -f "$deb" ] || { ls "$work/out"; fail "cpack made no $(basename "$deb")"; }

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = tallowbright ] || fail "the package is named '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "the package's version is '$(field Version)', VERSION says $version"
[ "$(field Architecture)" = "$arch" ] || fail "the package is for '$(field Architecture)', not $arch"
depends=$(field Depends)
grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' <<<"$depends" || fail "Depends names no versioned libc6: '$depends'"
echo "Depends: $depends"
recommends=$(field Recommends)
echo "Recommends: $recommends"

lintian --fail-on error,warning "$deb" 2>&1 | tee "$work/lintian.log" || fail "lintian reports errors or warnings"

root="$work/root"
dpkg -x "$deb" "$root"
vst3_binary="usr/lib/vst3/Tallowbright.vst3/Contents/$(uname -m)-linux/Tallowbright.so"
expected=$(sort <<EOF
usr/bin/tallowbright
usr/bin/tallowbright-render
usr/lib/lv2/Tallowbright.lv2/dsp.ttl
usr/lib/lv2/Tallowbright.lv2/libTallowbright.so
usr/lib/lv2/Tallowbright.lv2/manifest.ttl
usr/lib/lv2/Tallowbright.lv2/presets.ttl
usr/lib/lv2/Tallowbright.lv2/ui.ttl
$vst3_binary
usr/share/applications/tallowbright.desktop
usr/share/doc/tallowbright/changelog.gz
usr/share/doc/tallowbright/copyright
usr/share/icons/hicolor/scalable/apps/tallowbright.svg
usr/share/man/man1/tallowbright-render.1.gz
usr/share/man/man1/tallowbright.1.gz
EOF
)
found=$(cd "$root" && find . -not -type d | sed 's|^\./||' | sort)
[ "$found" = "$expected" ] || { diff <(echo "$expected") <(echo "$found") || true; fail "the package's files differ (< expected, > packed)"; }
for program in tallowbright tallowbright-render; do
    [ -x "$root/usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
done

# Every library a packaged binary is linked against (its NEEDED entries) or opens by name at run time (the sonames written in it,
# as dlopen takes them) comes from a package this one depends on or recommends, or from libc6 and
# libgcc, which every system has. A name is mapped to its package through ldconfig and dpkg -S.
declared=" $(sed -e 's/([^)]*)//g' -e 's/[,|]/ /g' <<<"$depends, $recommends" | tr -s ' ') "
binaries=("$root/usr/bin/tallowbright" "$root/usr/bin/tallowbright-render" "$root/$vst3_binary"
    "$root/usr/lib/lv2/Tallowbright.lv2/libTallowbright.so")
sonames=$( { for b in "${binaries[@]}"; do
        objdump -p "$b" | awk '$1 == "NEEDED" { print $2 }'
        strings -a "$b" | grep -E '^lib[A-Za-z0-9_+.-]+\.so\.[0-9]+$'
    done; } | sort -u)
ldconfig -p >"$work/ldconfig.txt"
for soname in $sonames; do
    path=$(awk -v n="$soname" '$1 == n { print $NF; exit }' "$work/ldconfig.txt")
    [ -n "$path" ] || fail "$soname, which the binaries open, is not installed on this machine to check"
    # dpkg knows a file by the path its package put it at, which the merged /usr may hide behind a link.
    owner=$({ dpkg -S "$path" || dpkg -S "$(readlink -f "$path")"; } 2>/dev/null | head -n 1 | cut -d: -f1 || true)
    case " libc6 libgcc-s1 libstdc++6 " in *" $owner "*) continue ;; esac
    [[ "$declared" == *" $owner "* ]] || fail "$soname (package $owner) is opened by the binaries but neither a Depends nor a Recommends"
done
echo "libraries opened by the binaries, all declared: $(echo $sonames)"

# Whole outputs are read before grep: grep -q stopping early would fail the writer under pipefail.
plugins=$(LV2_PATH="$root/usr/lib/lv2" lv2ls)
grep -qxF "$uri" <<<"$plugins" || fail "lv2ls does not find $uri in the package's /usr/lib/lv2"

# One version everywhere: the renderer's --version, the LV2 description's release, the changelog.
[ "$("$root/usr/bin/tallowbright-render" --version)" = "tallowbright-render $version" ] ||
    fail "the packaged renderer says '$("$root/usr/bin/tallowbright-render" --version)'"
description=$(sordi "file://$root/usr/lib/lv2/Tallowbright.lv2/dsp.ttl")
grep -qF "<http://usefulinc.com/ns/doap#revision> \"$version\"" <<<"$description" ||
    fail "the LV2 description's release is not $version"
# Hosts compare these two to tell a newer plug-in from an older one.
IFS=. read -r _ minor micro <<<"$version"
for part in "minorVersion $minor" "microVersion $micro"; do
    grep -qF "<$uri> <http://lv2plug.in/ns/lv2core#${part% *}> \"${part#* }\"^^" <<<"$description" ||
        fail "the LV2 description's lv2:${part% *} is not ${part#* }"
done
zcat "$root/usr/share/doc/tallowbright/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] || fail "the changelog's newest entry is not $version"

# python3-debian's parser, from Debian's own Python (a virtual environment's may lack it).
/usr/bin/python3 - "$root/usr/share/doc/tallowbright/copyright" <<'EOF' || fail "the copyright file is not machine-readable as it should be"
import sys
from debian.copyright import Copyright
with open(sys.argv[1]) as f:
    copyright = Copyright(f, strict=True)
texts = {p.license.synopsis for p in copyright.all_license_paragraphs()}
for p in copyright.all_files_paragraphs():
    if p.license.synopsis not in texts and not p.license.text:
        sys.exit(f"{' '.join(p.files)}: no text for the licence {p.license.synopsis}")
own = copyright.find_files_paragraph("engine/KestrelProcessor.cpp")
if own is None:
    sys.exit("the project's own files are not covered")
if own.license.synopsis != "GPL-3+":
    sys.exit(f"the project's own files are under {own.license.synopsis}, not GPL-3+ as LICENSE says")
EOF

# One licence everywhere: LICENSE at the root is the GPL's version 3, which the copyright file names (or
# later) above, and the About overlay of the packaged application names it too.
head -n 2 "$(dirname "$2")/LICENSE" | grep -q "Version 3, 29 June 2007" ||
    fail "$(dirname "$2")/LICENSE is not the GNU GPL, version 3"
grep -aqF "(GPL-3.0-or-later)" "$root/usr/bin/tallowbright" || fail "the application's About text names no licence"

desktop="$root/usr/share/applications/tallowbright.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the menu entry"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$root/usr/bin/$exec_name" ] || fail "the menu entry starts '$exec_name', which the package does not hold"
icon=$(sed -n 's/^Icon=//p' "$desktop")
rsvg-convert --width 48 --height 48 "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" -o "$work/icon.png" ||
    fail "the menu entry's icon '$icon' is not a packaged SVG that renders"

echo "PASS: $(basename "$deb") made, lintian finds no error or warning, its tree is complete and lv2ls finds the plug-in"
