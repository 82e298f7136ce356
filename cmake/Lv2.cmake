# The LV2 plug-in: a layer of our own on the LV2 C API (lv2/) around the same processor and editor, and
# its description, written into the bundle from the templates in lv2/ after every link.
find_package (PkgConfig REQUIRED)
pkg_check_modules (TALLOWBRIGHT_LV2_HEADERS REQUIRED IMPORTED_TARGET lv2)

add_library (Tallowbright_LV2 MODULE lv2/Plugin.cpp lv2/Ui.cpp)
target_link_libraries (Tallowbright_LV2 PRIVATE Tallowbright PkgConfig::TALLOWBRIGHT_LV2_HEADERS
    juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)
set_target_properties (Tallowbright_LV2 PROPERTIES
    OUTPUT_NAME Tallowbright
    PREFIX lib
    LIBRARY_OUTPUT_DIRECTORY "${TALLOWBRIGHT_LV2_PATH}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
# Only the two descriptors leave the binary; the framework inside stays private to it.
target_link_options (Tallowbright_LV2 PRIVATE "LINKER:--no-undefined" "LINKER:--exclude-libs,ALL")
tallowbright_leave_out_uncalled_code (Tallowbright_LV2)

add_executable (TallowbrightLv2Turtle lv2/Turtle.cpp)
target_link_libraries (TallowbrightLv2Turtle PRIVATE Tallowbright
    juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)

set (TALLOWBRIGHT_LV2_TURTLE_FILES manifest.ttl dsp.ttl ui.ttl presets.ttl)
list (TRANSFORM TALLOWBRIGHT_LV2_TURTLE_FILES PREPEND "${TALLOWBRIGHT_LV2_PATH}/" OUTPUT_VARIABLE turtle_outputs)
add_custom_command (OUTPUT ${turtle_outputs}
    COMMAND TallowbrightLv2Turtle "${CMAKE_CURRENT_SOURCE_DIR}/lv2" "${TALLOWBRIGHT_LV2_PATH}"
        "libTallowbright.so" "${PROJECT_VERSION}" "${TALLOWBRIGHT_COMPANY_NAME}"
        "${TALLOWBRIGHT_HOMEPAGE}" "${TALLOWBRIGHT_SUPPORT_EMAIL}" "${TALLOWBRIGHT_DESCRIPTION}"
    DEPENDS TallowbrightLv2Turtle lv2/manifest.ttl.in lv2/dsp.ttl.in lv2/ui.ttl.in
    VERBATIM)
add_custom_target (TallowbrightLv2Description DEPENDS ${turtle_outputs})
add_dependencies (Tallowbright_LV2 TallowbrightLv2Description)
