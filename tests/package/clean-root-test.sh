#!/usr/bin/env bash
# The Debian package installed the way a user installs it, on a system that has nothing else: a minimal
# Debian 12 root (Essential and apt) made by mmdebstrap from this machine's apt sources, then, inside it,
# `apt-get install --no-install-recommends ./tallowbright_*.deb` fetches what Depends names from Debian's
# archive. With only that:
#  - no binary of the package links a library the root lacks (ldd);
#  - tallowbright-render says its version, renders a file exactly as the build's renderer does on this
#    machine, and draws the editor with --snapshot, which it refuses without a font to write with;
# and once the Recommends are installed too, every library the binaries open by name at run time is there.
# The Essential root is kept as a tarball under BUILD_DIR/clean-root, one per day and set of sources.
# Skips (exit 77), saying why, where mmdebstrap cannot make a root: not installed, no mount or user
# namespaces, or the archive out of reach.
# Usage: clean-root-test.sh BUILD_DIR VERSION_FILE RENDERER
set -euo pipefail
build=$(cd "$1" && pwd) version=$(head -n 1 "$2") renderer=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*" >&2; exit 77; }
started=$SECONDS

command -v mmdebstrap >/dev/null || skip "mmdebstrap is not installed; scripts/setup.sh installs it"

# As root, mmdebstrap mounts /proc, /sys and /dev into the root; otherwise it maps the user to root in a
# user namespace, which needs the kernel's consent, newuidmap and a range of subordinate IDs.
if [ "$(id -u)" -eq 0 ]; then
    mode=root
    unshare --mount true 2>/dev/null || skip "running as root, but mount namespaces are refused here, so mmdebstrap cannot mount /proc into a root"
else
    mode=unshare
    unshare --user --map-root-user true 2>/dev/null || skip "user namespaces are refused here (kernel.unprivileged_userns_clone?), so mmdebstrap cannot run unprivileged"
    command -v newuidmap >/dev/null || skip "newuidmap is missing (package uidmap), which mmdebstrap needs unprivileged"
    grep -q "^$(id -un):" /etc/subuid 2>/dev/null || skip "$(id -un) has no subordinate IDs in /etc/subuid, which mmdebstrap needs unprivileged"
fi

# The Debian 12 sources apt is configured with here, main only, as "deb URI SUITE main" lines.
mapfile -t sources < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' |
    awk '$3 == "main" && $2 ~ /^bookworm(-updates|-security)?$/ { print "deb " $1 " " $2 " main" }' | sort -u)
[ ${#sources[@]} -gt 0 ] || skip "apt here has no source for Debian 12 (bookworm) main in /etc/apt/sources.list*"
read -r _ first_uri first_suite _ <<<"${sources[0]}"
/usr/lib/apt/apt-helper download-file "${first_uri%/}/dists/$first_suite/InRelease" "$work/InRelease" >/dev/null 2>&1 ||
    skip "the Debian archive at $first_uri is out of reach"
printf 'sources: %s\n' "${sources[@]}"

# The package, as the package test makes it, and what it declares.
(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack -G DEB"; }
deb="$work/out/tallowbright_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "cpack made no $(basename "$deb")"
recommends=$(dpkg-deb --field "$deb" Recommends)

# The sonames the binaries open by name (dlopen), as the package test finds them, checked inside the root.
dpkg -x "$deb" "$work/tree"
mapfile -t binaries < <(cd "$work/tree" && find usr -type f \( -path 'usr/bin/*' -o -name '*.so' \) | sort)
for b in "${binaries[@]}"; do strings -a "$work/tree/$b" | grep -E '^lib[A-Za-z0-9_+.-]+\.so\.[0-9]+$' || true; done |
    sort -u >"$work/opened.txt"
# Each alternative group of Recommends by its first choice, as apt installs it.
sed -e 's/([^)]*)//g' <<<"$recommends" | tr ',' '\n' | sed -e 's/|.*//' -e 's/ //g' | grep -v '^$' >"$work/recommends.txt"

# A second of noise and what the build's renderer makes of it on this machine.
sox -n -r 48000 -c 2 -b 24 "$work/in.wav" synth 1 pinknoise vol 0.3
"$renderer" "$work/in.wav" "$work/expected.wav" --set DRIVE=40 --set FET_INPUT=6 --quiet ||
    fail "the build's renderer does not render the test file"

cat >"$work/inside.sh" <<'EOF'
#!/bin/sh
# Runs inside the root, from /tmp/check, where the package and the test files were copied.
set -eu
cd /tmp/check
fail() { echo "FAIL (in the root): $*" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -q --no-install-recommends ./tallowbright_*.deb >apt.log 2>&1 || { cat apt.log; fail "apt-get install ./tallowbright_*.deb"; }
grep -E '^(Unpacking|Setting up) ' apt.log | sed -n 's/^Setting up \([^ ]*\).*/\1/p' | tr '\n' ' ' >installed.txt

while read -r binary; do
    if ldd "/$binary" | grep -F "not found"; then fail "/$binary links libraries the root lacks"; fi
done <binaries.txt

[ "$(tallowbright-render --version)" = "tallowbright-render $(cat version.txt)" ] ||
    fail "tallowbright-render --version says '$(tallowbright-render --version)'"
tallowbright-render in.wav out.wav --set DRIVE=40 --set FET_INPUT=6 --quiet || fail "tallowbright-render did not render"
env -u DISPLAY tallowbright-render --set ROUTING_STATE=63 --snapshot editor.png || fail "tallowbright-render --snapshot"

# Depends alone need not bring what only the application opens; the Recommends must.
missing() { while read -r soname; do ldconfig -p | grep -qF "$soname " || echo "$soname"; done <opened.txt; }
missing >missing-without-recommends.txt
xargs apt-get install -y -q --no-install-recommends <recommends.txt >apt-recommends.log 2>&1 ||
    { cat apt-recommends.log; fail "apt-get install of the Recommends"; }
missing >missing-with-recommends.txt
EOF

printf '%s\n' "${binaries[@]}" >"$work/binaries.txt"
echo "$version" >"$work/version.txt"
mkdir "$work/check" "$work/result"
cp "$deb" "$work/inside.sh" "$work/binaries.txt" "$work/version.txt" "$work/opened.txt" "$work/recommends.txt" \
    "$work/in.wav" "$work/check/"

# The Essential root, made once a day for a set of sources; older ones are removed.
cache="$build/clean-root"
key=$(date -u +%Y-%m-%d)-$(printf '%s\n' "$mode" "${sources[@]}" | sha256sum | cut -c1-12)
base="$cache/bookworm-apt-$key.tar"
if [ -f "$base" ]; then
    echo "base root: $base (kept from an earlier run)"
else
    mkdir -p "$cache"
    rm -f "$cache"/bookworm-apt-*.tar
    mmdebstrap --mode="$mode" --variant=apt --quiet bookworm "$work/base.tar" "${sources[@]}" \
        >"$work/base.log" 2>&1 || { cat "$work/base.log"; fail "mmdebstrap could not make the Debian 12 root"; }
    mv "$work/base.tar" "$base"
    echo "base root: made $base in $((SECONDS - started)) s"
fi

# On that root, with fresh package lists: the checks of inside.sh, then the results copied out.
mmdebstrap --mode="$mode" --variant=custom --quiet \
    --setup-hook="mmtarfilter '--path-exclude=/dev/*' < '$base' | tar -C \"\$1\" -x" \
    --customize-hook="copy-in $work/check /tmp" \
    --customize-hook='chroot "$1" sh /tmp/check/inside.sh' \
    --customize-hook="copy-out /tmp/check $work/result" \
    bookworm /dev/null "${sources[@]}" >"$work/root.log" 2>&1 || { cat "$work/root.log"; fail "the checks in the clean root"; }
result="$work/result/check"

echo "installed with the package: $(cat "$result/installed.txt")"
cmp -s "$result/out.wav" "$work/expected.wav" || fail "the render in the clean root differs from the build's on this machine"
[ ! -s "$result/missing-with-recommends.txt" ] ||
    fail "with its Depends and Recommends the root still lacks $(tr '\n' ' ' <"$result/missing-with-recommends.txt"), which the binaries open"
echo "opened at run time, brought only by the Recommends: $(tr '\n' ' ' <"$result/missing-without-recommends.txt")"
# The editor's size, from the PNG header: 1200 x 570.
[ "$(od -An -tx1 -j16 -N8 "$result/editor.png" | tr -d ' \n')" = "000004b00000023a" ] ||
    fail "the snapshot drawn in the clean root is not a 1200 x 570 PNG"
cp "$result/editor.png" "$build/clean-root/editor-drawn-in-clean-root.png"

echo "PASS: $(basename "$deb") installs on a minimal Debian 12 with its Depends; the renderer renders and draws" \
    "there as here, and the Recommends bring every library the binaries open ($((SECONDS - started)) s)"
