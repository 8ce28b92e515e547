# Installing and packaging. `cmake --install build --prefix P` puts the plug-ins
# where Linux hosts look (P/lib/vst3, P/lib/lv2), the Standalone app and
# orvella-render into P/bin, the desktop entry, the icon, the manual pages and the
# licence under P/share. `cpack` (run in the build folder) makes the Debian package
# orvella-lumen_<version>_amd64.deb from the same rules, under /usr, stripped.
include(GNUInstallDirs)
# Installing and packaging take what is built and never start a build themselves
# (`make package` builds first): the package test runs beside other tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The LV2 description as JUCE's helper writes it gets its corrections right after
# (tools/lv2ttl): plain scale points, units, help texts, class, licence, version,
# the sidechain group and the factory patches as presets.
set(ORVELLA_LICENCE_URI "https://spdx.org/licenses/GPL-3.0-or-later")
add_executable(orvella-lv2-ttl tools/lv2ttl/Main.cpp tools/lv2ttl/Lv2Description.cpp)
target_link_libraries(orvella-lv2-ttl PRIVATE orvella_plugin_lib orvella_warnings)
add_dependencies(OrvellaLumen_LV2 orvella-lv2-ttl)
add_custom_command(TARGET OrvellaLumen_LV2 POST_BUILD
    COMMAND orvella-lv2-ttl "$<TARGET_FILE_DIR:OrvellaLumen_LV2>" "${ORVELLA_LV2_URI}" "${PROJECT_VERSION}"
            "${ORVELLA_LICENCE_URI}"
    VERBATIM)

# Hosts look in lib/vst3 and lib/lv2, never in a multiarch folder.
set(ORVELLA_VST3_DIR "lib/vst3/orvella-lumen.vst3")
set(ORVELLA_LV2_DIR "lib/lv2/orvella-lumen.lv2")

# The binaries go in through install(TARGETS) so that --strip and the package strip
# them; the bundles' description files are copied beside them.
install(TARGETS OrvellaLumen_VST3 LIBRARY DESTINATION "${ORVELLA_VST3_DIR}/Contents/x86_64-linux")
install(TARGETS OrvellaLumen_LV2 LIBRARY DESTINATION "${ORVELLA_LV2_DIR}")
install(DIRECTORY "$<TARGET_FILE_DIR:OrvellaLumen_LV2>/"
    DESTINATION "${ORVELLA_LV2_DIR}" FILES_MATCHING PATTERN "*.ttl")
install(TARGETS OrvellaLumen_Standalone RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

install(FILES resources/desktop/orvella-lumen.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES resources/desktop/orvella-lumen.svg DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
configure_file(resources/desktop/orvella-lumen.1.in "${CMAKE_BINARY_DIR}/orvella-lumen.1" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/orvella-lumen.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES LICENSE resources/desktop/copyright DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/orvella-lumen")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvella-lumen)
set(CPACK_PACKAGE_VENDOR "tolvar.music")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo modulation effect (VST3, LV2 and a Standalone app)")
set(CPACK_PACKAGE_DESCRIPTION "orvella lumen runs a track and an optional sidechain through a modulation
engine: ring modulation and a vocoder morphed by one knob, a frequency shifter,
a tape delay, a doppler panner, a wavefolder, a bit crusher, two filters, an
ensemble and four reverbs, moved by four LFOs. Includes orvella-render, which
runs the effect on audio files offline.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tolvar.music")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "tolvar.music")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opened at run time, so the dependency scan cannot see them: the X11 libraries of
# the editor and the app (JUCE loads them itself), and as recommendations JACK for
# the app and curl for the daily update check.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack0, libcurl4")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2, ardour")
include(CPack)
