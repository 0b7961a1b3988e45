# cmake --build --preset native --target package: a Debian package and a
# .tar.gz of the installed programs, manual pages and documents.
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_NAME qvn)
set(CPACK_PACKAGE_VENDOR "qvn")
set(CPACK_PACKAGE_CONTACT "qvn maintainers <qvn-maintainers@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "switch the Quorvane scenery set on and off")
set(CPACK_PACKAGE_DESCRIPTION "qvn-patch and qvn-unpatch switch the add-on scenery set
Quorvane by Tevrandi 1994 of a DOS flight-simulation host on and off.
Each is run from the host's scenery directory: it stamps the set's scenery
files and writes the set file QVN.VIS from the host's world file WORLD.VIS.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build's C library is the target's, in the cross compiler's tree.
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_FIND_ROOT_PATH}/lib)
endif()
set(CPACK_STRIP_FILES ON)
# The package's own revision follows the project's version (VERSION-1), so
# that Debian's change log is changelog.Debian beside the project's changelog.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian's name of a processor built for here (otherwise dpkg names this machine's).
if(CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL i686)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
endif()

# The Debian change log's newest entry is this package.
file(STRINGS ${PROJECT_SOURCE_DIR}/dist/debian/changelog newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^qvn \\(${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}\\) ")
  message(FATAL_ERROR "dist/debian/changelog begins with \"${newest}\", not with version "
                      "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
endif()

# The copyright file in Debian's machine-readable form, from LICENSE: its
# holder line and its text, each line indented, an empty one written ".".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) ...\" followed by its text")
endif()
set(QVN_COPYRIGHT ${CMAKE_MATCH_1})
string(REPLACE "\n\n" "\n.\n" QVN_LICENSE_TEXT " ${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " QVN_LICENSE_TEXT "${QVN_LICENSE_TEXT}")
configure_file(dist/debian/copyright.in ${PROJECT_BINARY_DIR}/doc/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/doc/copyright DESTINATION share/doc/qvn)

# install_compressed(FILE NAME DESTINATION [ARGUMENTS...]): FILE installed as
# NAME.gz, compressed as Debian wants it: gzip -9n, with no name or time stamp
# inside; ARGUMENTS go to install().
function(install_compressed file name destination)
  set(compressed ${PROJECT_BINARY_DIR}/compressed/${name})
  add_custom_command(OUTPUT ${compressed}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${compressed}
    COMMAND gzip -9nf ${compressed}
    DEPENDS ${file} VERBATIM)
  add_custom_target(${name}.gz ALL DEPENDS ${compressed}.gz)
  install(FILES ${compressed}.gz DESTINATION ${destination} ${ARGN})
endfunction()
foreach(page ${QVN_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  install_compressed(${page} ${name} share/man/man1)
endforeach()
install_compressed(${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog share/doc/qvn)
# Only the Debian package holds Debian's change log (cmake/package-generator.cmake).
install_compressed(${PROJECT_SOURCE_DIR}/dist/debian/changelog changelog.Debian share/doc/qvn
                   COMPONENT debian EXCLUDE_FROM_ALL)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package-generator.cmake)
include(CPack)
