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
set(CPACK_DEBIAN_PACKAGE_DEPENDS libc6)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
include(CPack)
