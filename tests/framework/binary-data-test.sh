#!/usr/bin/env bash
# JUCE 7.0.5's juce_add_binary_data makes its sources again only when the list of files changes: a file
# whose content changes keeps its old data in the build. cmake/Plugin.cmake therefore makes the generating
# command (named by its first output, BinaryData1.cpp) depend on the preset files too. This builds a
# scratch project with the framework's function alone, changes the file's content and builds again, and
# expects the old data. It fails once the framework regenerates on its own (the rule in cmake/Plugin.cmake
# can then go) or names its first output otherwise (the rule must follow it).
# Usage: binary-data-test.sh CMAKE GENERATOR JUCE_DIR
set -euo pipefail
cmake=$1 generator=$2 juce_dir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/src"
cat >"$work/src/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required (VERSION 3.22)
project (BinaryDataProbe LANGUAGES CXX)
find_package (JUCE CONFIG REQUIRED)
juce_add_binary_data (ProbeData SOURCES data.txt)
PROJECT
echo "first content" >"$work/src/data.txt"

"$cmake" -S "$work/src" -B "$work/build" -G "$generator" -DJUCE_DIR="$juce_dir" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }
"$cmake" --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }

generated="$work/build/juce_binarydata_ProbeData/JuceLibraryCode/BinaryData1.cpp"
if [ ! -f "$generated" ]; then
    echo "FAIL: the framework no longer writes BinaryData1.cpp; cmake/Plugin.cmake names that file for the"
    echo "      rule that regenerates the presets' data. It wrote:"
    ls "$(dirname "$generated")"
    exit 1
fi
before=$(md5sum <"$generated")

# A new content, with a time stamp clearly after the first build's.
echo "second content" >"$work/src/data.txt"
touch -d "@$(($(date +%s) + 5))" "$work/src/data.txt"
"$cmake" --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }

if [ "$(md5sum <"$generated")" != "$before" ]; then
    echo "FAIL: JUCE now makes binary data again when a file's content changes. Remove the rule in"
    echo "      cmake/Plugin.cmake that makes BinaryData1.cpp depend on the preset files, its entry in"
    echo "      cmake/JuceVersion.cmake and this test."
    exit 1
fi
echo "the framework kept the old data after a file's content changed, as JUCE 7.0.5 does"
