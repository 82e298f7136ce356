# Debian's JUCE uses the system's codec and image libraries instead of its bundled copies.
find_package (PkgConfig REQUIRED)
pkg_check_modules (TALLOWBRIGHT_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib)

# Compile definitions every JUCE target of this project shares.
set (TALLOWBRIGHT_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    # The standalone application joins a JACK (or PipeWire) graph; libjack is opened when the JACK
    # device type is first used, so the plug-ins and machines without JACK do not need it.
    JUCE_JACK=1
    # The host tests load the built VST3 and LV2 through this same JUCE, so that it is compiled once for
    # everything. The VST3 wrapper then takes the VST3 SDK's definitions from the hosting code instead of
    # compiling its own copy of them; the shipped binaries leave out the hosting (below).
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1)

# GCC 12 warns of a dangling pointer in JUCE 7.0.5's ListenerList::call where there is none. No source of
# ours calls it, so no flag is set; one that must takes -Wno-dangling-pointer for itself alone
# (JuceWorkaround.Gcc12WarnsOfADanglingPointerInListenerListCall).

# The kernels hand eight-float vectors between inline functions built for the portable and the AVX2 set
# alike. GCC and Clang (the sanitiser builds) note that such arguments are passed differently without AVX;
# that matters for calls between separately compiled code, which these never are.
if (CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options ($<$<COMPILE_LANGUAGE:CXX>:-Wno-psabi>)
endif ()

# Every program and plug-in has its symbols bound when it is loaded, so that the loader can make its
# relocation tables read-only (full RELRO, as Debian builds its own packages).
add_link_options (LINKER:-z,now)

# JUCE's own module sources (and the C libraries they bundle) are not ours to fix: compile them quietly.
file (GLOB TALLOWBRIGHT_JUCE_MODULE_SOURCES "${JUCE_MODULES_DIR}/*/*.cpp" "${JUCE_MODULES_DIR}/*/*.c")
set_source_files_properties (${TALLOWBRIGHT_JUCE_MODULE_SOURCES} PROPERTIES COMPILE_OPTIONS "-w")

# Nothing in the plug-ins, the application or the renderer calls the hosting code, nor much else of the
# framework's processor module: compiled a section per function, what nothing calls is left out of them
# at link time (tallowbright_leave_out_uncalled_code), and they come out smaller than without the hosting.
set_source_files_properties ("${JUCE_MODULES_DIR}/juce_audio_processors/juce_audio_processors.cpp"
    "${JUCE_MODULES_DIR}/juce_audio_processors/juce_audio_processors_lv2_libs.cpp"
    PROPERTIES COMPILE_OPTIONS "-w;-ffunction-sections;-fdata-sections")
function (tallowbright_leave_out_uncalled_code target)
    target_link_options (${target} PRIVATE "LINKER:--gc-sections")
endfunction ()
