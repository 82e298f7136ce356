# cmake --install build [--prefix DIR]: the plug-in bundles where hosts look under a prefix (lib/lv2,
# lib/vst3), the standalone application and the renderer in bin, the application's desktop entry and icon.
# scripts/install.sh puts the same files into a user's own folders and takes them out again.
install (DIRECTORY "${TALLOWBRIGHT_LV2_PATH}" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS COMPONENT plugins)
install (DIRECTORY "${TALLOWBRIGHT_VST3_PATH}" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS COMPONENT plugins)
install (PROGRAMS "${TALLOWBRIGHT_STANDALONE_PATH}" DESTINATION bin RENAME tallowbright COMPONENT applications)
install (TARGETS TallowbrightRender RUNTIME DESTINATION bin COMPONENT applications)
install (FILES app/tallowbright.desktop DESTINATION share/applications COMPONENT applications)
install (FILES app/tallowbright.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT applications)
