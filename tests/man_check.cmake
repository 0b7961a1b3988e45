# Fails when man, formatting PAGE, warns of anything.
execute_process(COMMAND ${MAN} --warnings -l ${PAGE}
  OUTPUT_QUIET ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "man --warnings -l ${PAGE} (status ${status}):\n${warnings}")
endif()
message(STATUS "${PAGE}: no warnings")
