# libFuzzer targets for setStateInformation and for the processor's audio path. Only in a clang build
# whose flags already carry -fsanitize=fuzzer-no-link (scripts/sanitizers.sh configures one); the fuzzer
# brings its own main.
option (TALLOWBRIGHT_BUILD_FUZZER "Build the libFuzzer targets (clang only)" OFF)

if (TALLOWBRIGHT_BUILD_FUZZER)
    add_executable (TallowbrightStateFuzzer tests/fuzz/StateFuzzer.cpp)
    target_link_libraries (TallowbrightStateFuzzer PRIVATE Tallowbright)
    target_link_options (TallowbrightStateFuzzer PRIVATE -fsanitize=fuzzer)

    add_executable (TallowbrightAudioFuzzer tests/fuzz/AudioFuzzer.cpp)
    target_link_libraries (TallowbrightAudioFuzzer PRIVATE Tallowbright)
    target_link_options (TallowbrightAudioFuzzer PRIVATE -fsanitize=fuzzer)
endif ()
