#!/usr/bin/env bash
# Builds the processor with clang's sanitizers in their own build folders and runs:
#   build-asan: the state fuzzer and the audio fuzzer for a bounded time each, damaged audio files through
#               the renderer, then the unit tests, under AddressSanitizer and UndefinedBehaviorSanitizer
#               (any report fails the run);
#   build-tsan: the display-feed test (audio thread writing, editor reading) under ThreadSanitizer.
# TALLOWBRIGHT_FUZZ_SECONDS sets each fuzzer's time (default 120), TALLOWBRIGHT_DAMAGED_FILES the number
# of damaged files rendered (default 200).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

fuzz_seconds=${TALLOWBRIGHT_FUZZ_SECONDS:-120}
damaged_files=${TALLOWBRIGHT_DAMAGED_FILES:-200}
started=$SECONDS

launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$root"
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# configure DIR FLAGS [cmake options...]
configure() {
    local dir=$1 flags=$2
    shift 2
    [ -f "$dir/CMakeCache.txt" ] && return
    cmake -S . -B "$dir" -G Ninja "${launcher[@]}" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
        "-DCMAKE_EXE_LINKER_FLAGS=$flags" "-DCMAKE_SHARED_LINKER_FLAGS=$flags" \
        -DTALLOWBRIGHT_BUILD_BENCH=OFF "$@"
}

common="-g1 -fno-omit-frame-pointer"
export ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)
[ -n "$ASAN_SYMBOLIZER_PATH" ] || unset ASAN_SYMBOLIZER_PATH

# ThreadSanitizer first: it needs only the processor and one test.
configure build-tsan "$common -fsanitize=thread"
cmake --build build-tsan --parallel "$(nproc)" --target TallowbrightConcurrencyTests
echo "== ThreadSanitizer: display feed"
# Older TSan runtimes cannot map their shadow memory under a randomised layout; run without it.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    setarch "$(uname -m)" -R build-tsan/TallowbrightConcurrencyTests

# One AddressSanitizer + UndefinedBehaviorSanitizer build serves the fuzzer and the unit tests.
configure build-asan "$common -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined" \
    -DTALLOWBRIGHT_BUILD_FUZZER=ON
cmake --build build-asan --parallel "$(nproc)" --target TallowbrightStateFuzzer TallowbrightAudioFuzzer \
    TallowbrightRender TallowbrightTests TallowbrightAudioTests TallowbrightEditorTests TallowbrightToolTests

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== libFuzzer: setStateInformation for ${fuzz_seconds} s"
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
# Seeds too large to keep in the repository: a state nested 50 000 deep and a flat one over the size
# limit, each in the framework's binary wrapper. -max_len lets the fuzzer grow inputs past that limit.
python3 - "$corpus" <<'SEEDS'
import struct, sys
for name, text in (("deep", b"<Parameters>" + b"<a>" * 50000 + b"</a>" * 50000 + b"</Parameters>"),
                   ("wide", b"<Parameters>" + b'<PARAM id="DRIVE" value="1"/>' * 40000 + b"</Parameters>")):
    open(sys.argv[1] + "/seed-" + name, "wb").write(struct.pack("<II", 0x21324356, len(text)) + text + b"\0")
SEEDS
# A crash, a leak or an input that takes longer than the timeout (a hang) fails the run.
build-asan/TallowbrightStateFuzzer -fork=1 -ignore_timeouts=0 -ignore_ooms=0 -ignore_crashes=0 \
    -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=4096 -max_len=2200000 -print_final_stats=1 \
    -artifact_prefix="$corpus/" "$corpus" tests/fuzz/corpus
echo "   after $((SECONDS - started)) s"

echo "== libFuzzer: the audio path for ${fuzz_seconds} s"
audio_corpus=$(mktemp -d)
trap 'rm -rf "$corpus" "$audio_corpus"' EXIT
build-asan/TallowbrightAudioFuzzer -fork=1 -ignore_timeouts=0 -ignore_ooms=0 -ignore_crashes=0 \
    -max_total_time="$fuzz_seconds" -timeout=30 -rss_limit_mb=4096 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$audio_corpus/" "$audio_corpus"
echo "   after $((SECONDS - started)) s"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: ${damaged_files} damaged audio files rendered"
damaged=$(mktemp -d)
trap 'rm -rf "$corpus" "$audio_corpus" "$damaged"' EXIT
python3 tests/fuzz/mutate-render.py build-asan/Tallowbright_artefacts/Release/tallowbright-render \
    "$damaged" "$damaged_files"
echo "   after $((SECONDS - started)) s"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: unit tests"
cd build-asan
# Without a display the tests that need a window skip themselves.
env -u DISPLAY ctest --output-on-failure -L unit
echo "== sanitizers: $((SECONDS - started)) s in all"
