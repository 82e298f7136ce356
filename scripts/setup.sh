#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmark need. The independent hosts and
# validators (JACK, jalv, lv2file, Ardour, Audacity, lilv, sord) come with them, and so does another LV2
# collection: the host tests must find Tallowbright on a machine that has other plug-ins too; three
# compressors of those collections are the peers scripts/lv2-bench.sh times it against. The Debian
# package is made with dpkg-dev's tools and help2man, and checked with lintian, python3-debian and
# librsvg. The presets are measured on a drum kit from hydrogen-drumkits and speech from espeak-ng.
# tesseract reads the desktop application's notices back from its window. Audacity is driven through
# its scripting pipe, as a user's script drives it, to check its plug-in scan and its renders.
# slurm-wlm with munge and GNU parallel run the README's recipes for a batch over several machines.
# mmdebstrap makes the minimal Debian 12 root the package is installed into; uidmap lets it do so without
# root, in a user namespace.
# Idempotent: packages already present are skipped by apt.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ninja-build ccache
    juce-modules-source juce-tools lv2-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev
    libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libgl-dev
    libcurl4-gnutls-dev libgtk-3-dev libwebkit2gtk-4.0-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev llvm-14 clang-format-14
    xvfb xauth xdotool x11-utils
    fontconfig fonts-dejavu-core
    jackd2 libjack-jackd2-dev jalv lilv-utils liblilv-dev sordi ardour lv2file audacity
    libebur128-dev gnuplot-nox sox desktop-file-utils imagemagick python3
    x42-plugins
    zam-plugins lsp-plugins-lv2 calf-plugins
    dpkg-dev help2man lintian python3-debian librsvg2-bin
    hydrogen-drumkits espeak-ng
    tesseract-ocr tesseract-ocr-eng
    slurm-wlm munge parallel
    mmdebstrap uidmap
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present"
    exit 0
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
