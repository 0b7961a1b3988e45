# cmake -P cmake/project-version.cmake: prints the version that the project()
# of CMakeLists.txt gives, the one source of it for the scripts and tests.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../CMakeLists.txt" project REGEX "^project\\(")
if(NOT project MATCHES " VERSION ([0-9.]+)")
  message(FATAL_ERROR "CMakeLists.txt: no project() with a VERSION")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${CMAKE_MATCH_1}")
