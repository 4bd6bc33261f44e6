# Install rules and the Debian package.
include(GNUInstallDirs)

# The icon is also compiled into the program, for the window and its taskbar
# entry. For a static library Qt links the resource as an object library, so
# that its initializer reaches the program and the tests.
qt_add_resources(codalba_gui codalba_icon
  PREFIX /codalba
  BASE ${PROJECT_SOURCE_DIR}/data
  FILES ${PROJECT_SOURCE_DIR}/data/codalba.svg)

install(TARGETS codalba RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/codalba.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/codalba.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_PACKAGE_NAME codalba)
set(CPACK_PACKAGE_VENDOR "Codalba developers")
set(CPACK_PACKAGE_CONTACT "Codalba developers <codalba@localhost>")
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
# plugin (libqt6svg6). The X11 platform plugin ships in libqt6gui6 on
# Debian 12, which shlibdeps already finds.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")

include(CPack)
