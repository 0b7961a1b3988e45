# Windows: patch.exe and unpatch.exe, their zip, and the tests under Wine.
# Include folders on the compiler's command line, not in a response file:
# CMake writes a "$" in a path there as make would want it ("$$"), and the
# compiler reads it so.
set(CMAKE_CXX_USE_RESPONSE_FILE_FOR_INCLUDES OFF)
add_library(platform OBJECT platform/platform-win32.cpp platform/main-arguments.cpp platform/hosted.cpp platform/dos-match.cpp)
# NtQueryInformationFile: a file's index without a question to its volume.
target_link_libraries(platform PUBLIC ntdll)

configure_file(dist/README-windows.txt ${PROJECT_BINARY_DIR}/README.TXT NEWLINE_STYLE WIN32)
configure_file(LICENSE ${PROJECT_BINARY_DIR}/LICENSE.TXT NEWLINE_STYLE WIN32)
set(windows_zip qvn-windows-${PROJECT_VERSION}.zip)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${windows_zip}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${windows_zip} --format=zip patch.exe unpatch.exe README.TXT LICENSE.TXT
  DEPENDS patch unpatch ${PROJECT_BINARY_DIR}/README.TXT ${PROJECT_BINARY_DIR}/LICENSE.TXT
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM)
# Part of the default build, so that its test finds it.
add_custom_target(distribution ALL DEPENDS ${PROJECT_BINARY_DIR}/${windows_zip})

if(NOT BUILD_TESTING)
  return()
endif()
# What the end-to-end runner holds the world file open with, as the host would.
add_executable(hold-open tests/tools/hold-open.cpp)
target_link_libraries(hold-open PRIVATE warnings)
set_target_properties(hold-open PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
# patch with the faults Wine cannot stage, its system calls substituted at link time.
add_executable(patch-faults programs/patch.cpp tests/tools/win32-faults.cpp)
target_link_libraries(patch-faults PRIVATE marking platform warnings)
set_target_properties(patch-faults PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

enable_testing()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# One Wine session runs the whole table; each case is then a test of its own.
add_test(NAME e2e-windows
  COMMAND ${Python3_EXECUTABLE} -B ${PROJECT_SOURCE_DIR}/tests/e2e/run_wine.py ${PROJECT_BINARY_DIR}
          ${PROJECT_BINARY_DIR}/e2e-results.json)
include(tests/e2e/cases.cmake)
qvn_e2e_cases(windows e2e_cases)
qvn_e2e_judged_cases(windows ${PROJECT_BINARY_DIR}/e2e-results.json ${e2e_cases})
add_test(NAME distribution-windows
  COMMAND ${Python3_EXECUTABLE} -B ${PROJECT_SOURCE_DIR}/tests/check_distribution.py
          ${PROJECT_BINARY_DIR}/${windows_zip} patch.exe unpatch.exe README.TXT LICENSE.TXT)

# One run at a time under Wine, and a world file shared with no reader.
add_test(NAME whole-run-windows
  COMMAND ${Python3_EXECUTABLE} -B ${PROJECT_SOURCE_DIR}/tests/whole_run_wine.py ${PROJECT_BINARY_DIR})
# Both Wine runs start and end the one prefix's server: one at a time.
set_tests_properties(e2e-windows whole-run-windows PROPERTIES RESOURCE_LOCK wine-prefix)
