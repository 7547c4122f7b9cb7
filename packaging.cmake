# The Debian package: `cpack -G DEB` in the build directory (see the README). What the
# package holds is what `cmake --install` installs; its dependencies are read from the
# built program by dpkg-shlibdeps.

# AppStream data for software centres.
configure_file(${PROJECT_SOURCE_DIR}/resources/maple-hunt.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/${MAPLE_HUNT_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${MAPLE_HUNT_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(MAPLE_HUNT_PACKAGE_MAINTAINER "maple-hunt developers <maple-hunt@wendrel.app>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME maple-hunt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${MAPLE_HUNT_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MapleStory hunting-ground companion for the Linux desktop")
set(CPACK_PACKAGE_DESCRIPTION "Reads the character's level from the MapleStory window and shows the hunting ground \
recommended for it in a small card floating over the game (X11 or XWayland).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# No debugging information in the package, whatever the build type.
set(CPACK_STRIP_FILES ON)
# Only the program and its data: the tests, benchmarks and tools install nothing.
# The recommendation service installs as its own component and is left out as well.
set(CPACK_COMPONENTS_ALL Unspecified)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Recommended, not required: a session bus for the one-instance hand-over (a socket in
# the runtime directory serves without one), and Qt's Wayland platform for a Wayland
# session without XWayland, where the display tells that reading the game needs X11.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dbus-user-session | dbus-x11, qt6-wayland")
include(CPack)
