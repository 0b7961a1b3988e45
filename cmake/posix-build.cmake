# Linux and macOS: the two programs, their manual pages, their install names,
# their packages and every test.
add_library(platform OBJECT platform/platform-posix.cpp platform/hosted.cpp platform/dos-match.cpp)

# Built and installed as qvn-patch and qvn-unpatch, clear of the system's own
# patch command; in the build tree the short names point at them.
foreach(program patch unpatch)
  set_target_properties(${program} PROPERTIES OUTPUT_NAME qvn-${program})
  add_custom_command(TARGET ${program} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink qvn-${program} ${program}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM)
  # A stripped install (the packages, cmake --install --strip) also drops the
  # compiler's .comment and .note sections, as Debian's own strip does.
  install(TARGETS ${program} DESTINATION bin)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/qvn-${program}\" COMMAND_ERROR_IS_FATAL ANY)
  endif()")
endforeach()

include(cmake/man.cmake)
include(cmake/package.cmake)

if(BUILD_TESTING)
  enable_testing()
  add_subdirectory(tests)
endif()
