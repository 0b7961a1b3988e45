# cmake --build --preset native --target package: a Debian package and a
# .tar.gz of the installed programs and manual pages.
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_NAME qvn)
set(CPACK_PACKAGE_VENDOR "qvn")
set(CPACK_PACKAGE_CONTACT "qvn developers <qvn@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "switch the Quorvane scenery set on and off")
set(CPACK_PACKAGE_DESCRIPTION "qvn-patch and qvn-unpatch switch the add-on scenery set \
Quorvane by Tevrandi 1994 of a DOS flight-simulation host on and off, run from the host's scenery directory.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build's C library is the target's, in the cross compiler's tree.
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_FIND_ROOT_PATH}/lib)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
include(CPack)
