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
# What the programs load by name at run time, which dpkg-shlibdeps cannot see: the framework opens the
# X libraries itself (X11 and its shared-memory extension always, the others where present) and finds
# a sans-serif font through fontconfig's configuration; the application opens JACK's library when the
# user picks JACK.
set (CPACK_DEBIAN_PACKAGE_DEPENDS
    "libx11-6, libxext6, fontconfig-config, fonts-dejavu-core | fonts-liberation2 | fonts-liberation")
set (CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxcursor1, libxinerama1, libxrandr2, libxss1, libjack-jackd2-0 | libjack0")
set (CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include (CPack)
