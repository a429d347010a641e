# What `cmake --install` puts where, and the Debian package CPack builds from it.
#
# The program finds its installed data relative to its own location (bin/../share/prbsgen), so
# one build serves any prefix: `cmake --install build --prefix /usr/local` for a hand install,
# `cpack -G DEB` (prefix /usr) for the package.
include(GNUInstallDirs)

set(PRBS_APP_ID org.prbsgen.prbsgen)  # desktop entry, icon and AppStream id
set(PRBS_DATA ${PROJECT_SOURCE_DIR}/data)

# The program, and the window-less build of it where the project makes one.
set(PRBS_PROGRAMS prbsgen)
if(TARGET prbsgen-headless)
  list(APPEND PRBS_PROGRAMS prbsgen-headless)
endif()
install(TARGETS ${PRBS_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The window module the program loads when it opens a window (app/window_module.cpp finds it at
# bin/../lib/prbsgen/window); a private module of this program, not a library for others.
install(TARGETS prbsgen_window LIBRARY DESTINATION lib/prbsgen/window)
# A stripped install (cpack, cmake --install --strip) also drops the compiler's version notes
# (.comment, .note), as Debian's own packaging does.
install(CODE "set(PRBS_OBJCOPY \"${CMAKE_OBJCOPY}\")
  set(PRBS_PROGRAMS \"${PRBS_PROGRAMS}\")
  set(PRBS_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(PRBS_WINDOW_MODULE \"lib/prbsgen/window/$<TARGET_FILE_NAME:prbsgen_window>\")")
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP)
    set(files "${PRBS_WINDOW_MODULE}")
    foreach(program IN LISTS PRBS_PROGRAMS)
      list(APPEND files "${PRBS_BINDIR}/${program}")
    endforeach()
    foreach(file IN LISTS files)
      execute_process(COMMAND "${PRBS_OBJCOPY}" --remove-section=.comment --remove-section=.note
                              "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${file}"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()
]])
install(FILES ${PRBS_DATA}/clockregistry.csv DESTINATION ${CMAKE_INSTALL_DATADIR}/prbsgen)
# udev reads <prefix>/lib/udev/rules.d for the prefixes /usr and /usr/local, never lib64.
install(FILES ${PRBS_DATA}/70-prbsgen.rules DESTINATION lib/udev/rules.d)
install(FILES ${PRBS_DATA}/${PRBS_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PRBS_DATA}/prbsgen.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${PRBS_APP_ID}.svg)
install(FILES ${PRBS_DATA}/${PRBS_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PRBS_DATA}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The pymeasure driver, for Debian's python3 (`import prbsgen_instrument`): a module of this
# package in the folder every Python 3 version of Debian reads, so the package depends on
# python3 (below).
install(FILES ${PROJECT_SOURCE_DIR}/python/prbsgen_instrument.py
        DESTINATION lib/python3/dist-packages)
# lintian's overrides, each with its reason.
install(FILES ${PRBS_DATA}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME prbsgen)

# The systemd unit template names the program by its installed path, known only at install
# time (cpack installs under /usr, a hand install under /usr/local by default).
install(CODE "set(PRBS_DATA \"${PRBS_DATA}\")
  set(PRBS_BINARY_DIR \"${PROJECT_BINARY_DIR}\")")
install(CODE [[
  set(PRBSGEN "${CMAKE_INSTALL_PREFIX}/${PRBS_BINDIR}/prbsgen")
  configure_file("${PRBS_DATA}/prbsgen@.service" "${PRBS_BINARY_DIR}/unit/prbsgen@.service" @ONLY)
]])
# systemd reads units from /usr/lib/systemd/system and /usr/local/lib/systemd/system.
install(FILES ${PROJECT_BINARY_DIR}/unit/prbsgen@.service DESTINATION lib/systemd/system)

# Debian installs manual pages and change logs compressed (-n: no name or time stamp inside, so
# the same input gives the same file).
find_program(PRBS_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/prbsgen.1.gz
  COMMAND ${PRBS_GZIP} -9 -n -c ${PRBS_DATA}/prbsgen.1 > ${PROJECT_BINARY_DIR}/prbsgen.1.gz
  DEPENDS ${PRBS_DATA}/prbsgen.1
  COMMENT "Compressing the manual page")
# The package's change log, in Debian's format, made from CHANGELOG.md.
set(PRBS_MAINTAINER "prbsgen maintainers <maintainers@prbsgen.org>")
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/CHANGELOG.md
          -DOUT=${PROJECT_BINARY_DIR}/changelog -DPACKAGE=prbsgen
          "-DMAINTAINER=${PRBS_MAINTAINER}" -P ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
  COMMAND ${PRBS_GZIP} -9 -n -f ${PROJECT_BINARY_DIR}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
  COMMENT "Writing the Debian change log from CHANGELOG.md" VERBATIM)
add_custom_target(prbsgen_manpage ALL
  DEPENDS ${PROJECT_BINARY_DIR}/prbsgen.1.gz ${PROJECT_BINARY_DIR}/changelog.gz)
# Built with the program, so that a build of the program alone can be installed or packaged.
add_dependencies(prbsgen prbsgen_manpage)
install(FILES ${PROJECT_BINARY_DIR}/prbsgen.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---- Debian package --------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME prbsgen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${PRBS_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://prbsgen.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control program for the ZORV20 PRBS pattern-generator board")
# Extended description lines stay within 80 columns (lintian counts the leading space).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "prbsgen drives the ZORV20 pseudo-random bit sequence generator board\n\
(variants C and D) through its FTDI USB bridge: synthesizer rate, output\n\
amplitude and phase, pattern, rate divider and clock source, from its window\n\
or remotely over SCPI.\n\
.\n\
It ships a udev rule that gives the user at the seat, or the plugdev group,\n\
access to the board; a systemd unit template that runs one board without a\n\
window under remote control; and a simulated board to try the program\n\
without hardware.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # prbsgen_1.3.0_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the program links come from dpkg-shlibdeps (the window icon is compiled in as PNG,
# so no plugin that no linker sees is needed).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Native Wayland windows; without it Qt uses XWayland.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")
# The web page (--http) serves Debian's Chart.js from its installed path.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libjs-chart.js")
set(CPACK_STRIP_FILES ON)
# Only the program: the tests and benchmarks are not installed.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/")

# The Python driver's interpreter, added to what the rest of the package depends on; the
# libraries it imports (pymeasure, pyvisa-py) are suggested, as is the Avahi daemon that --mdns
# announces through.
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS ${CPACK_DEBIAN_PACKAGE_DEPENDS} "python3:any")
string(JOIN ", " CPACK_DEBIAN_PACKAGE_SUGGESTS ${CPACK_DEBIAN_PACKAGE_SUGGESTS}
       python3-pymeasure python3-pyvisa-py avahi-daemon)
include(CPack)
