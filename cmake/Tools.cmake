# Command-line programs linked against the plug-in's own processor code.

# The renderer's logic is a small library, so the program's main stays thin and tests can reach it.
add_library (TallowbrightRenderCore STATIC
    tools/render/Batch.cpp
    tools/render/CommandLine.cpp
    tools/render/Console.cpp
    tools/render/Loudness.cpp
    tools/render/Render.cpp
    tools/render/Settings.cpp
    tools/render/Snapshot.cpp)
# Loudness (BS.1770) from a library somebody else wrote and keeps: Debian's libebur128.
pkg_check_modules (EBUR128 REQUIRED IMPORTED_TARGET libebur128)
target_link_libraries (TallowbrightRenderCore PUBLIC Tallowbright PRIVATE PkgConfig::EBUR128)

add_executable (TallowbrightRender tools/render/Main.cpp)
target_link_libraries (TallowbrightRender PRIVATE TallowbrightRenderCore)
tallowbright_leave_out_uncalled_code (TallowbrightRender)

# Lands beside the standalone application and the plug-ins.
set (TALLOWBRIGHT_RENDER_PATH "${TALLOWBRIGHT_ARTEFACTS}/tallowbright-render")
set_target_properties (TallowbrightRender PROPERTIES
    OUTPUT_NAME "tallowbright-render"
    RUNTIME_OUTPUT_DIRECTORY "${TALLOWBRIGHT_ARTEFACTS}")

# The measuring program: curves and figures from the real processor, for docs/measurements.md.
add_executable (TallowbrightMeasure
    tools/measure/Curves.cpp
    tools/measure/Figures.cpp
    tools/measure/Main.cpp
    tools/measure/Mastering.cpp
    tools/measure/Measurements.cpp)
# True peaks through the renderer's libebur128 meter.
target_link_libraries (TallowbrightMeasure PRIVATE TallowbrightSignalKit TallowbrightRenderCore)
set_target_properties (TallowbrightMeasure PROPERTIES
    OUTPUT_NAME "tallowbright-measure"
    RUNTIME_OUTPUT_DIRECTORY "${TALLOWBRIGHT_ARTEFACTS}")
