# What each program prints for --help, --version or an argument it does not
# know, in this system's words: the programs' names, their options, and where
# the manual is. Each help's first line says what the program does; the "%s"
# is the set's title, which the program holds.
set(QVN_DOES_patch "switches the Quorvane scenery set on.")
set(QVN_DOES_unpatch "switches the Quorvane scenery set off.")
set(QVN_SUMMARY_patch "It writes QVN.VIS from the first 512 bytes of WORLD.VIS with the marker 0xAA,"
                      "and stamps 0xAA at offset 1 of every scenery file ???-QVN?.BGL of the set.")
set(QVN_SUMMARY_unpatch "It rewrites QVN.VIS from WORLD.VIS with the marker 0x00, and stamps 0x00 at"
                        "offset 1 of every scenery file ???-QVN?.BGL of the set. QVN.VIS stays in place.")
set(QVN_WHERE "Run it in the host's scenery directory, the one that holds WORLD.VIS.")
set(QVN_CHECK "The check says what a run would change and changes nothing (status 10: something).")

# c_text(VARIABLE LINE...): the lines as one C string literal, a line feed
# after each, '?' escaped so that no "??" reads as a trigraph.
function(c_text variable)
  set(text "")
  foreach(line ${ARGN})
    string(REPLACE "\\" "\\\\" line "${line}")
    string(REPLACE "\"" "\\\"" line "${line}")
    string(REPLACE "?" "\\?" line "${line}")
    string(APPEND text "\n    \"${line}\\n\"")
  endforeach()
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

foreach(program patch unpatch)
  string(TOUPPER ${program} PROGRAM)
  if(QVN_PLATFORM STREQUAL posix)
    set(name qvn-${program})
    set(lines "${name} ${QVN_DOES_${program}}" "Usage: ${name} [--check | -h | --help | --version]" "%s"
              ${QVN_SUMMARY_${program}} "${QVN_WHERE}" "${QVN_CHECK}" "See man ${name} for the rules, the messages and the exit statuses.")
  elseif(QVN_PLATFORM STREQUAL win32)
    set(name ${program})
    set(lines "${name} ${QVN_DOES_${program}}" "Usage: ${name} [/C | --check | /? | -h | --help | --version]" "%s"
              ${QVN_SUMMARY_${program}} "${QVN_WHERE}" "${QVN_CHECK}" "README.TXT tells the rules, the messages and the exit statuses.")
  else()
    # DOS: the programs are small, and so is their help.
    set(name ${PROGRAM})
    if(program STREQUAL patch)
      set(lines "%s" "PATCH switches it on. Run it where WORLD.VIS is." "PATCH /C checks, changing nothing.")
    else()
      set(lines "%s" "UNPATCH switches it off. Run it where WORLD.VIS is." "UNPATCH /C checks, changing nothing.")
    endif()
  endif()
  c_text(QVN_HELP_${PROGRAM} ${lines})
  c_text(QVN_VERSION_${PROGRAM} "${name} (qvn) ${PROJECT_VERSION}")
  c_text(QVN_UNKNOWN_${PROGRAM} "${name}: unknown argument %s (see ${name} --help)")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/marking/program-texts.h.in ${PROJECT_BINARY_DIR}/generated/marking/program-texts.h
               @ONLY)
