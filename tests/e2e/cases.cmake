# qvn_e2e_cases(SYSTEM VARIABLE): the names of the end-to-end table's cases
# for SYSTEM, read from the table when the build is configured; a change to
# the table configures again, so a new row is a new test.
function(qvn_e2e_cases system variable)
  set(table ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/table.py)
  execute_process(COMMAND ${Python3_EXECUTABLE} -B ${table} --list ${system}
                  OUTPUT_VARIABLE names COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  string(REGEX MATCHALL "[^\n]+" names "${names}")
  set(${variable} ${names} PARENT_SCOPE)
endfunction()

# qvn_e2e_judged_cases(SYSTEM RESULTS NAMES...): a test per case, e2e-SYSTEM.NAME,
# that reports the case from RESULTS, which the fixture test e2e-SYSTEM (one
# start of the emulator for the whole table) leaves; skipped where RESULTS
# says the case could not run.
function(qvn_e2e_judged_cases system results)
  set_tests_properties(e2e-${system} PROPERTIES FIXTURES_SETUP e2e-${system})
  foreach(name ${ARGN})
    add_test(NAME e2e-${system}.${name}
      COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/table.py --result ${results} ${name})
    set_tests_properties(e2e-${system}.${name} PROPERTIES FIXTURES_REQUIRED e2e-${system} SKIP_RETURN_CODE 77)
  endforeach()
endfunction()
