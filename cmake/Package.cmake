# cd build && cpack -G DEB: tallowbright_<version>_<arch>.deb, the install tree of cmake/Install.cmake
# under /usr, stripped. Its dependencies are what dpkg-shlibdeps finds the binaries linked against.
set (CPACK_PACKAGE_NAME tallowbright)
set (CPACK_PACKAGE_VENDOR "${TALLOWBRIGHT_COMPANY_NAME}")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo dynamics and colouring effect (LV2, VST3, standalone)")
# Lines of at most 80 characters, as the package tools show them.
set (CPACK_PACKAGE_DESCRIPTION "\
Tallowbright runs audio through a saturation stage, a FET-style peak
compressor, an opto-style program-dependent compressor and two mid/side width
stages, in any order, followed by three character modes (Glue, Smear, Push)
and an output section with dry/wet mix, loudness matching and a ceiling clip.
Offline renders can run the whole path four times oversampled.

This package holds the LV2 and VST3 plug-ins, the standalone application for
ALSA and JACK, and tallowbright-render, which runs the effect on audio files
from the command line.")
set (CPACK_PACKAGING_INSTALL_PREFIX /usr)
set (CPACK_STRIP_FILES ON)

set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_MAINTAINER "${TALLOWBRIGHT_COMPANY_NAME} <${TALLOWBRIGHT_SUPPORT_EMAIL}>")
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set (CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TALLOWBRIGHT_HOMEPAGE}")
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set (CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include (CPack)
