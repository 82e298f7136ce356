# Unit tests link the plug-in's shared code; the host test loads the built VST3 and LV2 binaries.
find_package (GTest REQUIRED)
include (GoogleTest)

# The main function the test programs share: JUCE's message manager, then GoogleTest.
add_library (TallowbrightTestMain STATIC tests/support/TestMain.cpp)
target_link_libraries (TallowbrightTestMain PUBLIC GTest::gtest PRIVATE Tallowbright)

# One unit-test program per kind, each from the sources of one folder (CTest label "unit"). A hung test
# fails after five minutes instead of stalling the run.
function (tallowbright_add_unit_tests target folder)
    file (GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
    add_executable (${target} ${sources})
    target_link_libraries (${target} PRIVATE TallowbrightSignalKit TallowbrightTestMain)
    gtest_discover_tests (${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit TIMEOUT 300)
endfunction ()

# Parameters, state and the signal toolkit.
tallowbright_add_unit_tests (TallowbrightTests tests)
target_compile_definitions (TallowbrightTests PRIVATE
    TALLOWBRIGHT_FUZZ_CORPUS="${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/corpus")

# Audio through the engine. Its kernels have a portable build and an AVX2/FMA build chosen at load; on a
# machine that picks the second, every audio test runs once more on the first.
tallowbright_add_unit_tests (TallowbrightAudioTests tests/audio)
# Loudness and true peak as libebur128 measures them, to hold the limiter to.
target_link_libraries (TallowbrightAudioTests PRIVATE PkgConfig::EBUR128)
gtest_discover_tests (TallowbrightAudioTests TEST_PREFIX "Portable." DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS unit TIMEOUT 300 ENVIRONMENT TALLOWBRIGHT_PORTABLE_KERNELS=1)

# The editor and the desktop application.
tallowbright_add_unit_tests (TallowbrightEditorTests tests/editor)
target_link_libraries (TallowbrightEditorTests PRIVATE TallowbrightDesktopSupport)

# The command-line renderer.
tallowbright_add_unit_tests (TallowbrightToolTests tests/tools)

# What the workarounds of the framework's faults (cmake/JuceVersion.cmake) work around, met through the
# framework alone: each test expects a fault and fails by name once it is gone. Not "unit": several
# faults are the undefined behaviour or the crash the sanitiser builds would stop at.
file (GLOB TALLOWBRIGHT_FRAMEWORK_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/framework/*.cpp")
add_executable (TallowbrightFrameworkTests ${TALLOWBRIGHT_FRAMEWORK_TEST_SOURCES})
target_link_libraries (TallowbrightFrameworkTests PRIVATE TallowbrightDesktopSupport TallowbrightTestMain)
target_compile_definitions (TallowbrightFrameworkTests PRIVATE
    TALLOWBRIGHT_FUZZ_CORPUS="${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/corpus"
    TALLOWBRIGHT_JACK_MONITOR_SINK_PATH="$<TARGET_FILE:TallowbrightJackMonitorSink>")
gtest_discover_tests (TallowbrightFrameworkTests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS framework TIMEOUT 300)

# Two of them are about the build: binary data made again, and a warning of the compiler in the framework.
add_test (NAME JuceWorkaround.BinaryDataIsNotMadeAgainWhenAFileChanges
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/framework/binary-data-test.sh" "${CMAKE_COMMAND}"
        "${CMAKE_GENERATOR}" "${JUCE_DIR}")
set_tests_properties (JuceWorkaround.BinaryDataIsNotMadeAgainWhenAFileChanges PROPERTIES
    LABELS framework TIMEOUT 300)
if (CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
    # The framework's headers are included as system headers here as in the build.
    add_test (NAME JuceWorkaround.Gcc12WarnsOfADanglingPointerInListenerListCall
        COMMAND "${CMAKE_CXX_COMPILER}" -std=c++20 -O3 -Wall -DJUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
            -isystem "${JUCE_MODULES_DIR}" -c "${CMAKE_CURRENT_SOURCE_DIR}/tests/framework/probes/ListenerListCall.cpp"
            -o /dev/null)
    set_tests_properties (JuceWorkaround.Gcc12WarnsOfADanglingPointerInListenerListCall PROPERTIES
        LABELS framework TIMEOUT 300 PASS_REGULAR_EXPRESSION "-Wdangling-pointer")
endif ()

# Real-time safety: counting heap hooks replace the allocator for the whole program, so they get an
# executable of their own.
file (GLOB TALLOWBRIGHT_REALTIME_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/realtime/*.cpp")
add_executable (TallowbrightRealtimeTests ${TALLOWBRIGHT_REALTIME_TEST_SOURCES})
target_link_libraries (TallowbrightRealtimeTests PRIVATE TallowbrightSignalKit TallowbrightTestMain)
gtest_discover_tests (TallowbrightRealtimeTests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS realtime)

# The display feed shared by the audio thread and the editor's timer, exercised by both at once
# (and run under ThreadSanitizer by scripts/sanitizers.sh).
add_executable (TallowbrightConcurrencyTests tests/concurrency/DisplayFeedConcurrencyTests.cpp)
target_link_libraries (TallowbrightConcurrencyTests PRIVATE Tallowbright GTest::gtest GTest::gtest_main)
gtest_discover_tests (TallowbrightConcurrencyTests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS concurrency)

# A minimal host: JUCE's own plug-in hosting, on in the shared code's JUCE (cmake/SystemLibraries.cmake).
file (GLOB TALLOWBRIGHT_HOST_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/host/*.cpp")
add_executable (TallowbrightHostTests ${TALLOWBRIGHT_HOST_TEST_SOURCES})
target_link_libraries (TallowbrightHostTests PRIVATE Tallowbright TallowbrightTestMain)
target_compile_definitions (TallowbrightHostTests PRIVATE
    TALLOWBRIGHT_VST3_PATH="${TALLOWBRIGHT_VST3_PATH}"
    TALLOWBRIGHT_LV2_PATH="${TALLOWBRIGHT_LV2_PATH}"
    TALLOWBRIGHT_LV2_URI="${TALLOWBRIGHT_LV2_URI}")
add_dependencies (TallowbrightHostTests Tallowbright_VST3 Tallowbright_LV2)
gtest_discover_tests (TallowbrightHostTests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS host)

# The renderer's end-to-end tests and the editor's snapshot tests run the built program, so it is built
# first.
if (TARGET TallowbrightRender)
    foreach (target TallowbrightToolTests TallowbrightEditorTests)
        add_dependencies (${target} TallowbrightRender)
        target_compile_definitions (${target} PRIVATE TALLOWBRIGHT_RENDER_PATH="$<TARGET_FILE:TallowbrightRender>")
    endforeach ()
endif ()

# The desktop application's end-to-end test starts the built standalone program.
if (TARGET Tallowbright_Standalone)
    add_dependencies (TallowbrightEditorTests Tallowbright_Standalone)
    target_compile_definitions (TallowbrightEditorTests PRIVATE
        TALLOWBRIGHT_STANDALONE_PATH="${TALLOWBRIGHT_STANDALONE_PATH}")
endif ()

include (cmake/Fuzz.cmake)

# The figures the design states, measured on the real processor by the measuring program.
if (TARGET TallowbrightMeasure)
    add_test (NAME MeasuredFigures COMMAND TallowbrightMeasure --check)
    set_tests_properties (MeasuredFigures PROPERTIES LABELS measure TIMEOUT 300)
endif ()

# Independent hosts and validators from Debian, run on the installed files: the build is installed into
# a prefix inside the build folder first, and the tests read the bundles from there.
set (TALLOWBRIGHT_TEST_PREFIX "${CMAKE_CURRENT_BINARY_DIR}/test-prefix")
add_test (NAME InstallIntoTestPrefix
    COMMAND "${CMAKE_COMMAND}" --install "${CMAKE_CURRENT_BINARY_DIR}" --prefix "${TALLOWBRIGHT_TEST_PREFIX}")
set_tests_properties (InstallIntoTestPrefix PROPERTIES FIXTURES_SETUP installed LABELS hosts)

add_test (NAME Lv2DescriptionValidates
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/lv2/description-test.sh"
        "${TALLOWBRIGHT_TEST_PREFIX}/lib/lv2" "${TALLOWBRIGHT_LV2_URI}")
set_tests_properties (Lv2DescriptionValidates PROPERTIES FIXTURES_REQUIRED installed LABELS hosts TIMEOUT 120)

# scripts/install.sh into a prefix and into a fresh home folder, and back out.
add_test (NAME InstallScript
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/install/install-test.sh"
        "${CMAKE_CURRENT_SOURCE_DIR}" "${TALLOWBRIGHT_LV2_URI}")
set_tests_properties (InstallScript PROPERTIES
    LABELS hosts TIMEOUT 120 ENVIRONMENT "TALLOWBRIGHT_BUILD=${CMAKE_CURRENT_BINARY_DIR}")

# The Debian package: cpack in the build folder, lintian on it, its tree unpacked into a scratch root.
add_test (NAME DebianPackage
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/package/package-test.sh"
        "${CMAKE_CURRENT_BINARY_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/VERSION" "${TALLOWBRIGHT_LV2_URI}")
set_tests_properties (DebianPackage PROPERTIES LABELS "hosts;package" TIMEOUT 300)

# The package installed with apt on a minimal Debian 12 that mmdebstrap makes from this machine's apt
# sources: its Depends alone run the renderer, which renders there as here and draws the editor with text.
add_test (NAME DebianPackageInstallsOnACleanDebian12
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/package/clean-root-test.sh"
        "${CMAKE_CURRENT_BINARY_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/VERSION" "$<TARGET_FILE:TallowbrightRender>")
set_tests_properties (DebianPackageInstallsOnACleanDebian12 PROPERTIES
    LABELS "hosts;package" TIMEOUT 900 SKIP_RETURN_CODE 77)

# Hosts of the tests' own on Debian's lilv: one asks the installed plug-in for its values with
# patch:Get, one bounces through it with the free-wheeling port turned on mid-stream, one opens and
# closes its editor fifty times while audio runs.
pkg_check_modules (TALLOWBRIGHT_LILV REQUIRED IMPORTED_TARGET lilv-0)
find_package (X11 REQUIRED)
find_package (Threads REQUIRED)
foreach (host IN ITEMS Ports Freewheel EditorCycle)
    add_executable (TallowbrightLv2${host})
    target_link_libraries (TallowbrightLv2${host} PRIVATE PkgConfig::TALLOWBRIGHT_LILV)
    target_include_directories (TallowbrightLv2${host} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
endforeach ()
target_sources (TallowbrightLv2Ports PRIVATE tests/lv2/PortsTest.cpp)
target_sources (TallowbrightLv2Freewheel PRIVATE tests/lv2/FreewheelRender.cpp)
target_sources (TallowbrightLv2EditorCycle PRIVATE tests/lv2/EditorCycleTest.cpp)
target_link_libraries (TallowbrightLv2EditorCycle PRIVATE X11::X11 Threads::Threads ${CMAKE_DL_LIBS})
add_test (NAME Lv2PortsAndStateRoundTrip COMMAND TallowbrightLv2Ports "${TALLOWBRIGHT_LV2_URI}")
add_test (NAME Lv2FreewheelBounceEqualsRenderer
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/lv2/freewheel-test.sh"
        "${TALLOWBRIGHT_TEST_PREFIX}/bin/tallowbright-render" "$<TARGET_FILE:TallowbrightLv2Freewheel>"
        "${TALLOWBRIGHT_LV2_URI}")
add_test (NAME Lv2EditorOpenedAndClosedFiftyTimesWhileAudioRuns
    COMMAND TallowbrightLv2EditorCycle "${TALLOWBRIGHT_LV2_URI}")
set_tests_properties (Lv2EditorOpenedAndClosedFiftyTimesWhileAudioRuns PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties (Lv2PortsAndStateRoundTrip Lv2FreewheelBounceEqualsRenderer
    Lv2EditorOpenedAndClosedFiftyTimesWhileAudioRuns PROPERTIES
    FIXTURES_REQUIRED installed LABELS hosts TIMEOUT 120
    ENVIRONMENT "LV2_PATH=${TALLOWBRIGHT_TEST_PREFIX}/lib/lv2:/usr/lib/lv2")

# lv2file, Debian's command-line host: settings by symbol and a preset by name, against the renderer.
add_test (NAME Lv2fileRendersAsTheRenderer
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/lv2/lv2file-test.sh" "${TALLOWBRIGHT_TEST_PREFIX}/lib/lv2"
        "${TALLOWBRIGHT_LV2_URI}" "${TALLOWBRIGHT_TEST_PREFIX}/bin/tallowbright-render")
set_tests_properties (Lv2fileRendersAsTheRenderer PROPERTIES
    FIXTURES_REQUIRED installed LABELS hosts TIMEOUT 120 SKIP_RETURN_CODE 77)

# The README's recipes for a batch over several machines: a Slurm array job on a one-node cluster
# started by the test, and GNU parallel with local jobs; the shares must add up to the single renders.
add_test (NAME SlurmArrayJobRendersTheBatchOnce
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/batch/slurm-test.sh"
        "${TALLOWBRIGHT_TEST_PREFIX}/bin/tallowbright-render")
add_test (NAME GnuParallelRendersTheBatchOnce
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/batch/parallel-test.sh"
        "${TALLOWBRIGHT_TEST_PREFIX}/bin/tallowbright-render")
set_tests_properties (SlurmArrayJobRendersTheBatchOnce GnuParallelRendersTheBatchOnce PROPERTIES
    FIXTURES_REQUIRED installed LABELS hosts TIMEOUT 120 SKIP_RETURN_CODE 77)

# Audacity 3.2, driven through its scripting pipe in a window of its own: its scan accepts the plug-in,
# and a file processed with settings and with a factory preset equals the renderer's.
add_test (NAME Audacity.AppliesSettingsAndAPresetAsTheRenderer
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/hosts/audacity-test.sh" "${TALLOWBRIGHT_TEST_PREFIX}/lib/lv2"
        "${TALLOWBRIGHT_LV2_URI}" "${TALLOWBRIGHT_TEST_PREFIX}/bin/tallowbright-render")
set_tests_properties (Audacity.AppliesSettingsAndAPresetAsTheRenderer PROPERTIES
    FIXTURES_REQUIRED installed LABELS hosts TIMEOUT 1200 SKIP_RETURN_CODE 77 RESOURCE_LOCK audacity)

# A JACK client pair that plays a file into a host's inputs and records its outputs.
pkg_check_modules (TALLOWBRIGHT_JACK REQUIRED IMPORTED_TARGET jack)
add_executable (TallowbrightJackLoop tests/jack/JackLoop.cpp)
target_link_libraries (TallowbrightJackLoop PRIVATE PkgConfig::TALLOWBRIGHT_JACK)

# A client shaped like a PipeWire sink, with monitor ports, for the application's choice of input.
add_executable (TallowbrightJackMonitorSink tests/jack/JackMonitorSink.cpp)
target_link_libraries (TallowbrightJackMonitorSink PRIVATE PkgConfig::TALLOWBRIGHT_JACK)
add_dependencies (TallowbrightFrameworkTests TallowbrightJackMonitorSink)

# The desktop application's JACK tests play through it with the same clients.
if (TARGET Tallowbright_Standalone)
    add_dependencies (TallowbrightEditorTests TallowbrightJackLoop TallowbrightJackMonitorSink)
    target_compile_definitions (TallowbrightEditorTests PRIVATE
        TALLOWBRIGHT_JACK_LOOP_PATH="$<TARGET_FILE:TallowbrightJackLoop>"
        TALLOWBRIGHT_JACK_MONITOR_SINK_PATH="$<TARGET_FILE:TallowbrightJackMonitorSink>")
endif ()

foreach (jalv_program jalv jalv.gtk3)
    add_test (NAME "Jalv.${jalv_program}"
        COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/jack/jalv-test.sh" "${jalv_program}"
            "${TALLOWBRIGHT_TEST_PREFIX}/lib/lv2" "${TALLOWBRIGHT_LV2_URI}"
            "${TALLOWBRIGHT_TEST_PREFIX}/bin/tallowbright-render" "$<TARGET_FILE:TallowbrightJackLoop>")
    set_tests_properties ("Jalv.${jalv_program}" PROPERTIES
        FIXTURES_REQUIRED installed LABELS hosts TIMEOUT 300 RESOURCE_LOCK jack)
endforeach ()

# Ardour 7 headless: sessions with the plug-in as LV2 and VST3, reopened and exported.
add_test (NAME Ardour.Session
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/tests/ardour/ardour-test.sh"
        "${TALLOWBRIGHT_TEST_PREFIX}/lib/lv2" "${TALLOWBRIGHT_TEST_PREFIX}/lib/vst3"
        "${TALLOWBRIGHT_TEST_PREFIX}/bin/tallowbright-render" "${TALLOWBRIGHT_LV2_URI}")
set_tests_properties (Ardour.Session PROPERTIES FIXTURES_REQUIRED installed LABELS hosts TIMEOUT 600)
