# The plug-in: one processor and editor, built as Standalone, VST3 and LV2.
set (TALLOWBRIGHT_LV2_URI "https://emberline-audio.invalid/plugins/tallowbright")
# Who makes it, also named by the Debian package.
set (TALLOWBRIGHT_COMPANY_NAME "Emberline Audio")
set (TALLOWBRIGHT_HOMEPAGE "https://emberline-audio.invalid/tallowbright")
set (TALLOWBRIGHT_SUPPORT_EMAIL "support@emberline-audio.invalid")
# The licence, as SPDX names it: the About overlay shows it, LICENSE and the Debian copyright file hold it.
set (TALLOWBRIGHT_LICENSE "GPL-3.0-or-later")
set (TALLOWBRIGHT_DESCRIPTION
    "Stereo dynamics and colour: saturation, FET and opto compressors, mid/side width, character modes")

juce_add_plugin (Tallowbright
    PRODUCT_NAME "Tallowbright"
    COMPANY_NAME "${TALLOWBRIGHT_COMPANY_NAME}"
    COMPANY_WEBSITE "${TALLOWBRIGHT_HOMEPAGE}"
    COMPANY_EMAIL "mailto:${TALLOWBRIGHT_SUPPORT_EMAIL}"
    DESCRIPTION "${TALLOWBRIGHT_DESCRIPTION}"
    BUNDLE_ID "audio.emberline.tallowbright"
    VERSION "${PROJECT_VERSION}"
    PLUGIN_MANUFACTURER_CODE Embl
    PLUGIN_CODE Tlbr
    FORMATS Standalone VST3
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_CATEGORIES Fx Dynamics)

file (GLOB TALLOWBRIGHT_ENGINE_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/engine/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/engine/*.h")
file (GLOB TALLOWBRIGHT_EDITOR_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/editor/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/editor/*.h")

target_sources (Tallowbright PRIVATE
    ${TALLOWBRIGHT_ENGINE_SOURCES}
    ${TALLOWBRIGHT_EDITOR_SOURCES}
    app/StandaloneApp.cpp
    app/SettingsCleanup.cpp
    app/JackKeeper.cpp
    app/JackGraph.cpp
    app/JackInputChoice.cpp)

# The framework's formats call this factory; the LV2 layer in lv2/ makes its processor itself.
target_sources (Tallowbright_Standalone PRIVATE app/PluginFactory.cpp)
target_sources (Tallowbright_VST3 PRIVATE app/PluginFactory.cpp)
tallowbright_leave_out_uncalled_code (Tallowbright_Standalone)
tallowbright_leave_out_uncalled_code (Tallowbright_VST3)
# Only the VST3 entry points leave the binary, as the LV2's descriptors do: the framework inside, and the
# C libraries it bundles for its LV2 hosting, stay private to it.
target_link_options (Tallowbright_VST3 PRIVATE "LINKER:--exclude-libs,ALL")

target_include_directories (Tallowbright PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")

# The factory presets: state documents in presets/, built into the binary in the order of their names.
file (GLOB TALLOWBRIGHT_PRESET_FILES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/presets/*.xml")
juce_add_binary_data (TallowbrightPresetData
    HEADER_NAME PresetData.h
    NAMESPACE PresetData
    SOURCES ${TALLOWBRIGHT_PRESET_FILES})
set_target_properties (TallowbrightPresetData PROPERTIES POSITION_INDEPENDENT_CODE ON)
# JUCE 7.0.5 regenerates binary data only when the list of files changes, not their contents; the
# generating command (its first output is BinaryData1.cpp) is made to depend on the files too.
# JuceWorkaround.BinaryDataIsNotMadeAgainWhenAFileChanges expects the fault and that name.
add_custom_command (
    OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_TallowbrightPresetData/JuceLibraryCode/BinaryData1.cpp"
    APPEND DEPENDS ${TALLOWBRIGHT_PRESET_FILES})
target_link_libraries (Tallowbright PRIVATE TallowbrightPresetData)

target_compile_definitions (Tallowbright PUBLIC
    ${TALLOWBRIGHT_JUCE_DEFINITIONS}
    JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JucePlugin_LV2URI="${TALLOWBRIGHT_LV2_URI}"
    TALLOWBRIGHT_VERSION_STRING="${PROJECT_VERSION}"
    TALLOWBRIGHT_LICENSE_STRING="${TALLOWBRIGHT_LICENSE}")

# JUCE's own sources warn under GCC 12; treat them as system headers so our warnings stay meaningful.
target_include_directories (Tallowbright SYSTEM PUBLIC "${JUCE_MODULES_DIR}")

target_link_libraries (Tallowbright
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_formats
        juce::juce_dsp
        PkgConfig::TALLOWBRIGHT_SYSTEM_LIBS
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# Where the artefacts land, for the README and the tests.
set (TALLOWBRIGHT_ARTEFACTS "${CMAKE_CURRENT_BINARY_DIR}/Tallowbright_artefacts/${CMAKE_BUILD_TYPE}")
set (TALLOWBRIGHT_VST3_PATH "${TALLOWBRIGHT_ARTEFACTS}/VST3/Tallowbright.vst3")
set (TALLOWBRIGHT_LV2_PATH "${TALLOWBRIGHT_ARTEFACTS}/LV2/Tallowbright.lv2")
set (TALLOWBRIGHT_STANDALONE_PATH "${TALLOWBRIGHT_ARTEFACTS}/Standalone/Tallowbright")
