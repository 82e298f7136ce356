# Benchmarks: built with the project, run by scripts/bench.sh, never by the tests.
find_package (benchmark REQUIRED)

add_executable (TallowbrightBench bench/TallowbrightBench.cpp)
target_link_libraries (TallowbrightBench PRIVATE TallowbrightSignalKit benchmark::benchmark)

# The editor's CPU cost in the running desktop application on a private JACK server: started by
# scripts/editor-cpu.sh. It plays its signal with the JACK test's client.
if (TARGET Tallowbright_Standalone AND TARGET TallowbrightJackLoop)
    add_executable (TallowbrightEditorCpu bench/EditorCpu.cpp)
    target_link_libraries (TallowbrightEditorCpu PRIVATE TallowbrightDesktopSupport)
    target_compile_definitions (TallowbrightEditorCpu PRIVATE
        TALLOWBRIGHT_STANDALONE_PATH="${TALLOWBRIGHT_STANDALONE_PATH}"
        TALLOWBRIGHT_JACK_LOOP_PATH="$<TARGET_FILE:TallowbrightJackLoop>")
    set_target_properties (TallowbrightEditorCpu PROPERTIES OUTPUT_NAME "tallowbright-editor-cpu")
    add_dependencies (TallowbrightEditorCpu Tallowbright_Standalone TallowbrightJackLoop)
endif ()

# The installed LV2 timed next to three compressors of Debian's LV2 collections, in a lilv host of our
# own: started by scripts/lv2-bench.sh.
find_package (PkgConfig REQUIRED)
pkg_check_modules (TALLOWBRIGHT_BENCH_LILV REQUIRED IMPORTED_TARGET lilv-0)
add_executable (TallowbrightLv2Peers bench/Lv2PeerBench.cpp)
target_link_libraries (TallowbrightLv2Peers PRIVATE PkgConfig::TALLOWBRIGHT_BENCH_LILV)
target_include_directories (TallowbrightLv2Peers PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
set_target_properties (TallowbrightLv2Peers PROPERTIES OUTPUT_NAME "tallowbright-lv2-peers")
