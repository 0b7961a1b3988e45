# Linux and macOS: the two programs, their manual pages, their install names,
# their packages and every test.
add_library(platform OBJECT platform/platform-posix.cpp platform/dos-match.cpp)

# Installed stripped, under names that keep clear of the system's own patch
# command; the build tree keeps the programs with their debugging symbols.
foreach(program patch unpatch)
  set(installed ${PROJECT_BINARY_DIR}/install/qvn-${program})
  add_custom_command(TARGET ${program} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/install
    COMMAND ${CMAKE_STRIP} -o ${installed} $<TARGET_FILE:${program}>
    VERBATIM)
  install(PROGRAMS ${installed} DESTINATION bin)
endforeach()

include(cmake/man.cmake)
include(cmake/package.cmake)

if(BUILD_TESTING)
  enable_testing()
  add_subdirectory(tests)
endif()
