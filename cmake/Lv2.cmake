# The LV2 layer (lv2/): the binary's entry point, which answers a host's patch:Get around JUCE's LV2
# wrapper, and the corrections of the description JUCE's generator writes. Both were written against
# JUCE 7.0.5: the entry point against its wrapper's port numbering, parameter URIs and factory call, the
# corrections against its generator's output, kept in lv2/juce-7.0.5/.
set (TALLOWBRIGHT_LV2_JUCE_VERSION 7.0.5)

if (NOT JUCE_VERSION VERSION_EQUAL TALLOWBRIGHT_LV2_JUCE_VERSION)
    message (FATAL_ERROR
        "lv2/ was written for JUCE ${TALLOWBRIGHT_LV2_JUCE_VERSION}'s LV2 wrapper and generator, and this "
        "is JUCE ${JUCE_VERSION}. Check what lv2/Entry.cpp relies on (lv2/Conventions.h, the factory called "
        "inside instantiate) and what lv2/Description.cpp corrects against this version's wrapper and "
        "output, keep that output in lv2/juce-${JUCE_VERSION}/, then set TALLOWBRIGHT_LV2_JUCE_VERSION "
        "in cmake/Lv2.cmake to ${JUCE_VERSION}.")
endif ()

set (TALLOWBRIGHT_LV2_KEPT_DESCRIPTION "${CMAKE_CURRENT_SOURCE_DIR}/lv2/juce-${TALLOWBRIGHT_LV2_JUCE_VERSION}")

# The entry point wraps the framework's descriptor, which is renamed where the wrapper is compiled; the
# binary's factory comes with it.
target_sources (Tallowbright_LV2 PRIVATE lv2/Entry.cpp)
set_property (SOURCE "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp"
    TARGET_DIRECTORY Tallowbright_LV2 APPEND PROPERTY COMPILE_DEFINITIONS lv2_descriptor=juceLv2Descriptor)

# The corrections, a library for the program and its tests.
add_library (TallowbrightLv2Description STATIC lv2/Description.cpp)
target_include_directories (TallowbrightLv2Description PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries (TallowbrightLv2Description PRIVATE juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)

add_executable (TallowbrightLv2FixDescription lv2/FixDescription.cpp)
target_link_libraries (TallowbrightLv2FixDescription PRIVATE TallowbrightLv2Description
    juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)

# After every link, once the framework's helper has written the description into the bundle: what it
# wrote is kept in the build folder for the test that compares it with the kept copy, and the bundle's
# files are corrected, so the build tree and an install carry the same.
set (TALLOWBRIGHT_LV2_GENERATED "${CMAKE_CURRENT_BINARY_DIR}/lv2-generated")
add_dependencies (Tallowbright_LV2 TallowbrightLv2FixDescription)
add_custom_command (TARGET Tallowbright_LV2 POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${TALLOWBRIGHT_LV2_GENERATED}"
    COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE_DIR:Tallowbright_LV2>/dsp.ttl"
        "$<TARGET_FILE_DIR:Tallowbright_LV2>/ui.ttl" "$<TARGET_FILE_DIR:Tallowbright_LV2>/manifest.ttl"
        "${TALLOWBRIGHT_LV2_GENERATED}"
    COMMAND TallowbrightLv2FixDescription "$<TARGET_FILE_DIR:Tallowbright_LV2>" "${TALLOWBRIGHT_LV2_URI}"
    VERBATIM)
