# cmake --install build [--prefix DIR] [--strip]: the plug-in bundles where hosts look under a prefix
# (lib/lv2, lib/vst3), the standalone application and the renderer in bin, the application's desktop
# entry and icon, the manual pages, and the copyright and changelog under share/doc/tallowbright.
# scripts/install.sh puts the same programs, plug-ins and menu entry into a user's own folders and takes
# them out again; cpack -G DEB packs this tree under /usr (cmake/Package.cmake).
install (DIRECTORY "${TALLOWBRIGHT_LV2_PATH}" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS COMPONENT plugins)
install (DIRECTORY "${TALLOWBRIGHT_VST3_PATH}" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS COMPONENT plugins)
install (PROGRAMS "${TALLOWBRIGHT_STANDALONE_PATH}" DESTINATION bin RENAME tallowbright COMPONENT applications)
install (TARGETS TallowbrightRender RUNTIME DESTINATION bin COMPONENT applications)
install (FILES app/tallowbright.desktop DESTINATION share/applications COMPONENT applications)
install (FILES app/tallowbright.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT applications)

# The plug-ins' shared objects are loaded, never run: they get a library's mode. On --strip (and in the
# package) every binary is stripped as Debian's own packages are, also of the compiler's comment and note
# sections that install (TARGETS) leaves in the renderer.
install (CODE "set (TALLOWBRIGHT_STRIP \"${CMAKE_STRIP}\")" COMPONENT plugins)
install (CODE [[
    set (installed "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    file (GLOB_RECURSE plugin_binaries "${installed}/lib/lv2/Tallowbright.lv2/*.so"
        "${installed}/lib/vst3/Tallowbright.vst3/*.so")
    file (CHMOD ${plugin_binaries} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    if (CMAKE_INSTALL_DO_STRIP)
        foreach (binary IN LISTS plugin_binaries)
            execute_process (COMMAND "${TALLOWBRIGHT_STRIP}" --strip-unneeded --remove-section=.comment
                --remove-section=.note "${binary}" COMMAND_ERROR_IS_FATAL ANY)
        endforeach ()
        foreach (program tallowbright tallowbright-render)
            execute_process (COMMAND "${TALLOWBRIGHT_STRIP}" --remove-section=.comment --remove-section=.note
                "${installed}/bin/${program}" COMMAND_ERROR_IS_FATAL ANY)
        endforeach ()
    endif ()
]] COMPONENT plugins)

# Manual pages and the documents Debian expects beside every package, compressed as it keeps them
# (gzip -9n: no name or time stamp inside). The renderer's page is made from its own --help and
# --version, so that its options are written once.
set (TALLOWBRIGHT_DOC_DIR "${CMAKE_CURRENT_BINARY_DIR}/doc")
configure_file (packaging/tallowbright.1.in "${TALLOWBRIGHT_DOC_DIR}/tallowbright.1" @ONLY)
configure_file (packaging/changelog.in "${TALLOWBRIGHT_DOC_DIR}/changelog" @ONLY)
configure_file (packaging/copyright.in "${TALLOWBRIGHT_DOC_DIR}/copyright" @ONLY)

find_program (TALLOWBRIGHT_HELP2MAN help2man REQUIRED)
add_custom_command (OUTPUT "${TALLOWBRIGHT_DOC_DIR}/tallowbright-render.1"
    COMMAND "${TALLOWBRIGHT_HELP2MAN}" --no-info
        --name "render audio files through the Tallowbright effect, without a host"
        --include "${CMAKE_CURRENT_SOURCE_DIR}/packaging/tallowbright-render.h2m"
        --output "${TALLOWBRIGHT_DOC_DIR}/tallowbright-render.1" "$<TARGET_FILE:TallowbrightRender>"
    DEPENDS TallowbrightRender packaging/tallowbright-render.h2m
    VERBATIM)

set (TALLOWBRIGHT_COMPRESSED_DOCS)
foreach (document tallowbright.1 tallowbright-render.1 changelog)
    add_custom_command (OUTPUT "${TALLOWBRIGHT_DOC_DIR}/${document}.gz"
        COMMAND gzip -9nkf "${TALLOWBRIGHT_DOC_DIR}/${document}"
        DEPENDS "${TALLOWBRIGHT_DOC_DIR}/${document}"
        VERBATIM)
    list (APPEND TALLOWBRIGHT_COMPRESSED_DOCS "${TALLOWBRIGHT_DOC_DIR}/${document}.gz")
endforeach ()
add_custom_target (TallowbrightDocs ALL DEPENDS ${TALLOWBRIGHT_COMPRESSED_DOCS})

install (FILES "${TALLOWBRIGHT_DOC_DIR}/tallowbright.1.gz" "${TALLOWBRIGHT_DOC_DIR}/tallowbright-render.1.gz"
    DESTINATION share/man/man1 COMPONENT applications)
install (FILES "${TALLOWBRIGHT_DOC_DIR}/changelog.gz" "${TALLOWBRIGHT_DOC_DIR}/copyright"
    DESTINATION share/doc/tallowbright COMPONENT applications)
