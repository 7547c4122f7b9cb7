# The Debian package: `cpack -G DEB` in the build directory (see the README). What the
# package holds is what `cmake --install` installs; its dependencies are read from the
# built program by dpkg-shlibdeps.

# AppStream data for software centres.
configure_file(${PROJECT_SOURCE_DIR}/resources/maple-hunt.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/${MAPLE_HUNT_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${MAPLE_HUNT_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(MAPLE_HUNT_PACKAGE_MAINTAINER "maple-hunt developers <maple-hunt@wendrel.app>"
    CACHE STRING "Maintainer named in the Debian package")
# The program's code is under the MIT licence (LICENSE); the copyright file names it with its
# text in the copyright format's folded form (resources/debian/MIT.txt). The fonts keep their own.
set(MAPLE_HUNT_LICENSE "MIT")
# The package revision: the first packaging of each version.
set(MAPLE_HUNT_DEBIAN_REVISION 1)
set(MAPLE_HUNT_DEBIAN_VERSION ${PROJECT_VERSION}-${MAPLE_HUNT_DEBIAN_REVISION})

# What a distribution asks of a package beyond the program: the copyright file, the
# Debian changelog and the manual page, the last two compressed as Debian wants them
# (gzip -9 without a name or time stamp, so that builds are reproducible).
set(MAPLE_HUNT_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/maple-hunt)
file(READ ${PROJECT_SOURCE_DIR}/resources/debian/${MAPLE_HUNT_LICENSE}.txt MAPLE_HUNT_LICENSE_TEXT)
string(STRIP "${MAPLE_HUNT_LICENSE_TEXT}" MAPLE_HUNT_LICENSE_TEXT)
string(PREPEND MAPLE_HUNT_LICENSE_TEXT " ")
configure_file(${PROJECT_SOURCE_DIR}/resources/debian/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
# The release day at noon UTC, as a Debian changelog dates its entries.
execute_process(COMMAND date -u -R -d "${MAPLE_HUNT_RELEASE_DATE} 12:00:00"
                OUTPUT_VARIABLE MAPLE_HUNT_RELEASE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${PROJECT_SOURCE_DIR}/resources/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog.Debian @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/maple-hunt.1 ${PROJECT_BINARY_DIR}/debian/maple-hunt.1 @ONLY)
foreach(file changelog.Debian maple-hunt.1)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/${file}.gz
                     COMMAND gzip -9 -n -f -k ${PROJECT_BINARY_DIR}/debian/${file}
                     DEPENDS ${PROJECT_BINARY_DIR}/debian/${file} VERBATIM)
endforeach()
add_custom_target(maple_hunt_package_docs ALL
                  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz ${PROJECT_BINARY_DIR}/debian/maple-hunt.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
        DESTINATION ${MAPLE_HUNT_DOC_DIR})
install(FILES ${PROJECT_BINARY_DIR}/debian/maple-hunt.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME maple-hunt)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME maple-hunt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${MAPLE_HUNT_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MapleStory hunting-ground companion for the Linux desktop")
# Lines within 80 columns, as Debian's policy asks of the extended description.
set(CPACK_PACKAGE_DESCRIPTION "Reads the character's level from the MapleStory window every two seconds
and shows the hunting ground recommended for it in a small card floating
beside the game (X11, or XWayland in a Wayland session). Everything on
screen is in Korean.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# No debugging information in the package, whatever the build type.
set(CPACK_STRIP_FILES ON)
# Only the program and its data: the tests, benchmarks and tools install nothing.
# The recommendation service installs as its own component and is left out as well.
set(CPACK_COMPONENTS_ALL Unspecified)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${MAPLE_HUNT_DEBIAN_REVISION})
# A desktop utility beside a game, not a game.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Recommended, not required: a session bus for the one-instance hand-over (a socket in
# the runtime directory serves without one), and Qt's Wayland platform for a Wayland
# session without XWayland, where the display tells that reading the game needs X11.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dbus-user-session | dbus-x11, qt6-wayland")
include(CPack)
