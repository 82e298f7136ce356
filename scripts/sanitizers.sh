#!/usr/bin/env bash
# Builds the processor with clang's sanitizers in their own build folders and runs:
#   build-asan: the state fuzzer for a bounded time, then the unit tests, under AddressSanitizer and
#               UndefinedBehaviorSanitizer (any report fails the run);
#   build-tsan: the display-feed test (audio thread writing, editor reading) under ThreadSanitizer.
# TALLOWBRIGHT_FUZZ_SECONDS sets the fuzzing time (default 120).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

fuzz_seconds=${TALLOWBRIGHT_FUZZ_SECONDS:-120}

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
cmake --build build-asan --parallel "$(nproc)" --target TallowbrightStateFuzzer \
    TallowbrightTests TallowbrightAudioTests TallowbrightEditorTests TallowbrightToolTests

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== libFuzzer: setStateInformation for ${fuzz_seconds} s"
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
# A crash, a leak or an input that takes longer than the timeout (a hang) fails the run.
build-asan/TallowbrightStateFuzzer -fork=1 -ignore_timeouts=0 -ignore_ooms=0 -ignore_crashes=0 \
    -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$corpus/" "$corpus" tests/fuzz/corpus

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: unit tests"
cd build-asan
# Without a display the tests that need a window skip themselves.
env -u DISPLAY ctest --output-on-failure -L unit
