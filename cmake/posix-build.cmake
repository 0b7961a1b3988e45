# Linux and macOS: the two programs, their install names and every test.
add_library(platform OBJECT platform/platform-posix.cpp platform/dos-match.cpp)
target_compile_options(platform PRIVATE -Wall -Wextra -Werror)

# The system's own patch command must not be shadowed.
foreach(program patch unpatch)
  install(PROGRAMS $<TARGET_FILE:${program}> DESTINATION bin RENAME qvn-${program})
endforeach()

enable_testing()
add_subdirectory(tests)
