# What `cmake --install` puts where, and the Debian package CPack builds from it.
#
# The program finds its installed data relative to its own location (bin/../share/prbsgen), so
# one build serves any prefix: `cmake --install build --prefix /usr/local` for a hand install,
# `cpack -G DEB` (prefix /usr) for the package.
include(GNUInstallDirs)

set(PRBS_APP_ID org.prbsgen.prbsgen)  # desktop entry, icon and AppStream id
set(PRBS_DATA ${PROJECT_SOURCE_DIR}/data)

install(TARGETS prbsgen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The window module the program loads when it opens a window (app/window_module.cpp finds it at
# bin/../lib/prbsgen); a private module of this program, not a library for others.
install(TARGETS prbsgen_window LIBRARY DESTINATION lib/prbsgen)
install(FILES ${PRBS_DATA}/clockregistry.csv DESTINATION ${CMAKE_INSTALL_DATADIR}/prbsgen)
# udev reads <prefix>/lib/udev/rules.d for the prefixes /usr and /usr/local, never lib64.
install(FILES ${PRBS_DATA}/70-prbsgen.rules DESTINATION lib/udev/rules.d)
install(FILES ${PRBS_DATA}/${PRBS_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PRBS_DATA}/prbsgen.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${PRBS_APP_ID}.svg)
install(FILES ${PRBS_DATA}/${PRBS_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Debian installs manual pages compressed.
find_program(PRBS_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/prbsgen.1.gz
  COMMAND ${PRBS_GZIP} -9 -n -c ${PRBS_DATA}/prbsgen.1 > ${PROJECT_BINARY_DIR}/prbsgen.1.gz
  DEPENDS ${PRBS_DATA}/prbsgen.1
  COMMENT "Compressing the manual page")
add_custom_target(prbsgen_manpage ALL DEPENDS ${PROJECT_BINARY_DIR}/prbsgen.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/prbsgen.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# ---- Debian package --------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME prbsgen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "prbsgen developers <prbsgen@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control program for the ZORV20 PRBS pattern-generator board")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "prbsgen drives the ZORV20 pseudo-random bit sequence generator board (variants C and D)\n\
through its FTDI USB bridge: synthesizer rate, output amplitude and phase, pattern, rate\n\
divider and clock source. It ships a udev rule that gives the user at the seat access to\n\
the board, and a simulated board to try the program without hardware.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # prbsgen_1.3.0_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the program links come from dpkg-shlibdeps. Qt loads the SVG icon engine as a
# plugin, which no linker sees.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# Native Wayland windows; without it Qt uses XWayland.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")
set(CPACK_STRIP_FILES ON)
# Only the program: the tests and benchmarks are not installed.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/")
include(CPack)
