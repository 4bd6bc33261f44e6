# Install rules and the Debian package.
include(GNUInstallDirs)

# Whoever builds the package for others sets its maintainer here, e.g.
#   cmake -DCODALBA_MAINTAINER="Ada Rossi <ada@example.net>" ...
# It goes into the package's control file and its changelog.
set(CODALBA_MAINTAINER "Codalba developers <codalba@example.org>" CACHE STRING
  "Maintainer of the Debian package, as \"Name <mail address>\"")
# The day this version was released: the changelog and the AppStream
# metadata carry it.
set(CODALBA_RELEASE_DATE 2026-12-16)
execute_process(COMMAND date -u -R -d "${CODALBA_RELEASE_DATE} 00:00:00 UTC"
  OUTPUT_VARIABLE CODALBA_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(CODALBA_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/codalba)

# The icon is also compiled into the program, for the window and its taskbar
# entry. For a static library Qt links the resource as an object library, so
# that its initializer reaches the program and the tests.
qt_add_resources(codalba_toolkit codalba_icon
  PREFIX /codalba
  BASE ${PROJECT_SOURCE_DIR}/data
  FILES ${PROJECT_SOURCE_DIR}/data/codalba.svg)

install(TARGETS codalba RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/codalba.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/codalba.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# What Debian asks of every package: the copyright, a changelog, a manual
# page per program; and the AppStream metadata that software centres show.
configure_file(${PROJECT_SOURCE_DIR}/data/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/org.codalba.codalba.metainfo.xml.in
  ${CMAKE_CURRENT_BINARY_DIR}/org.codalba.codalba.metainfo.xml @ONLY)
# Compressed as Debian's policy asks: gzip -9n leaves out the name and time,
# so the bytes depend on the content alone.
set(codalba_gzipped)
foreach(pair "${CMAKE_CURRENT_BINARY_DIR}/changelog|changelog.gz" "${PROJECT_SOURCE_DIR}/data/codalba.1|codalba.1.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 name)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}
    COMMAND gzip -9n -c ${source} > ${CMAKE_CURRENT_BINARY_DIR}/${name}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND codalba_gzipped ${CMAKE_CURRENT_BINARY_DIR}/${name})
endforeach()
add_custom_target(codalba-package-files ALL DEPENDS ${codalba_gzipped})
install(FILES ${PROJECT_SOURCE_DIR}/data/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DESTINATION ${CODALBA_DOCDIR})
# The manual that F1 opens in "Analisi" (src/toolkit/Help.cpp finds it here).
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CODALBA_DOCDIR})
# The README's picture, beside it so that its link holds.
install(FILES ${PROJECT_SOURCE_DIR}/docs/animazione.png DESTINATION ${CODALBA_DOCDIR}/docs)
# The example day profile "Giornata" starts with (DataFile in Help.cpp).
install(FILES ${PROJECT_SOURCE_DIR}/data/casello-feriale.tsv DESTINATION ${CMAKE_INSTALL_DATADIR}/codalba OPTIONAL)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/codalba.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/org.codalba.codalba.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_PACKAGE_NAME codalba)
set(CPACK_PACKAGE_VENDOR "Codalba developers")
set(CPACK_PACKAGE_CONTACT "${CODALBA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CODALBA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "M/M/1 queue of vehicles: simulation and steady-state figures")
set(CPACK_PACKAGE_DESCRIPTION
  "Codalba simulates an M/M/1 queue of vehicles (Poisson arrivals, exponential
service, one server). It fills a table with one row per vehicle, shows the
mean time in system and the steady-state figures, and saves the table as text.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_NAME codalba)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The Qt, C and C++ libraries the program links come from dpkg-shlibdeps.
# What it cannot see is loaded at run time: the SVG icon engine and image
# plugin (libqt6svg6), and the font the window's sizes were made for
# (fonts-liberation2). The X11 platform plugin ships in libqt6gui6 on
# Debian 12, which shlibdeps already finds.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, fonts-liberation2")
# Qt's own Italian for Analisi's file dialogs: without it they speak English.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")

include(CPack)
