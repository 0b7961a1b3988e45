# Linux, macOS and the BSDs: the two programs, their manual pages, their
# install names, their packages and every test.
add_library(platform OBJECT platform/platform-posix.cpp platform/main-arguments.cpp platform/hosted.cpp platform/dos-match.cpp)
# 64-bit file offsets on 32-bit systems too: without them a file past 2 GiB
# cannot be opened or even looked at (EOVERFLOW).
target_compile_definitions(platform PRIVATE _FILE_OFFSET_BITS=64)

# The programs' relocations all resolved at the start and then made
# read-only (relro, bind now: Debian's hardening), where the linker takes
# that: ELF linkers do, Apple's does not.
include(CheckLinkerFlag)
check_linker_flag(CXX LINKER:-z,relro,-z,now QVN_LINKER_RELRO_NOW)

# Built and installed as qvn-patch and qvn-unpatch, clear of the system's own
# patch command; in the build tree the short names point at them.
foreach(program patch unpatch)
  set_target_properties(${program} PROPERTIES OUTPUT_NAME qvn-${program})
  if(QVN_LINKER_RELRO_NOW)
    target_link_options(${program} PRIVATE LINKER:-z,relro,-z,now)
  endif()
  add_custom_command(TARGET ${program} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink qvn-${program} ${program}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM)
  install(TARGETS ${program} DESTINATION bin)
  # A stripped install (the packages, cmake --install --strip) also drops the
  # compiler's .comment and .note sections, as Debian's own strip does (ELF
  # sections: a Mach-O program has none, and Apple's strip knows no such option).
  if(NOT APPLE)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/qvn-${program}\" COMMAND_ERROR_IS_FATAL ANY)
    endif()")
  endif()
endforeach()

include(cmake/man.cmake)
include(cmake/package.cmake)

if(BUILD_TESTING)
  enable_testing()
  add_subdirectory(tests)
endif()
