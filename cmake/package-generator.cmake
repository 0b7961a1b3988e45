# Read by cpack for each package it makes (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_GENERATOR STREQUAL "DEB")
  # A package without dpkg-shlibdeps would declare no dependencies at all;
  # CPack only notes that and makes it, so refuse here.
  find_program(QVN_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT QVN_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps is missing, without which the package would declare no "
                        "dependencies: install dpkg-dev (sudo apt install dpkg-dev)")
  endif()
  find_program(QVN_FILE file)
  if(NOT QVN_FILE)
    message(FATAL_ERROR "file is missing, which finds the programs whose dependencies the package "
                        "declares: install file (sudo apt install file)")
  endif()
  # Debian's own change log goes into the Debian package only: one package
  # of every component, the debian one among them.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Unspecified debian)
endif()
