# Linux and macOS: the two programs, their install names and every test.
add_library(platform OBJECT platform/platform-posix.cpp platform/dos-match.cpp)
target_include_directories(platform PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(platform PRIVATE -Wall -Wextra -Werror)

foreach(program patch unpatch)
  add_executable(${program} programs/${program}.cpp)
  target_link_libraries(${program} PRIVATE marking platform)
  set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  # The system's own patch command must not be shadowed.
  install(PROGRAMS $<TARGET_FILE:${program}> DESTINATION bin RENAME qvn-${program})
endforeach()

enable_testing()
add_subdirectory(tests)
