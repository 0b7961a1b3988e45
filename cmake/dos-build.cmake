# DOS: PATCH.COM and UNPATCH.COM, their distribution, and the DOSBox tests.
add_library(platform OBJECT platform/platform-dos.cpp platform/dos-call.cpp platform/dos-runtime.cpp
            platform/dos-match.cpp)
# The int 21h registers are 16 bits wide (platform/dos-call.h).
target_compile_definitions(platform PRIVATE DOS_REAL_MODE)
# The startup refers to main from assembly, which link-time optimisation cannot see.
set_source_files_properties(platform/dos-runtime.cpp PROPERTIES COMPILE_OPTIONS -fno-lto)

# The project's limit for each program: the build fails past it. Measured
# sizes and what each part costs: doc/dos.md, "Size".
set(com_limit 4096)
set(com_files)
# The link runs in the build folder and is given its paths from there:
# CMake writes a "$" in a link option's path as make would want it ("$$"),
# where no make reads it.
file(RELATIVE_PATH com_script ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}/platform/dos-com.ld)
foreach(program patch unpatch)
  string(TOUPPER ${program} name)
  target_link_options(${program} PRIVATE -T ${com_script} -Wl,-Map=${name}.MAP)
  set_target_properties(${program} PROPERTIES OUTPUT_NAME ${name} SUFFIX .ELF
                        LINK_DEPENDS ${PROJECT_SOURCE_DIR}/platform/dos-com.ld)
  add_custom_command(TARGET ${program} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${program}> ${PROJECT_BINARY_DIR}/${name}.COM
    COMMAND ${CMAKE_COMMAND} -DFILE=${PROJECT_BINARY_DIR}/${name}.COM -DLIMIT=${com_limit}
            -P ${PROJECT_SOURCE_DIR}/cmake/com-size.cmake
    VERBATIM)
  list(APPEND com_files ${PROJECT_BINARY_DIR}/${name}.COM)
endforeach()

# Distribution: a zip and a 1.44 MB floppy image, each with both programs,
# README.TXT and LICENSE.TXT (CR LF line ends, as DOS editors expect).
# mkfs.fat lives in /usr/sbin, which an ordinary user's PATH leaves out.
find_program(QVN_MKFS_FAT mkfs.fat PATHS /usr/sbin /sbin)
find_program(QVN_MCOPY mcopy)
if(NOT QVN_MKFS_FAT OR NOT QVN_MCOPY)
  message(FATAL_ERROR "the DOS floppy image needs mkfs.fat and mcopy: install dosfstools and mtools")
endif()
configure_file(dist/README-dos.txt ${PROJECT_BINARY_DIR}/README.TXT NEWLINE_STYLE DOS)
configure_file(LICENSE ${PROJECT_BINARY_DIR}/LICENSE.TXT NEWLINE_STYLE DOS)
set(dos_package_files ${com_files} ${PROJECT_BINARY_DIR}/README.TXT ${PROJECT_BINARY_DIR}/LICENSE.TXT)
set(dos_zip qvn-dos-${PROJECT_VERSION}.zip)
set(dos_image QVN-${PROJECT_VERSION}.IMG)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${dos_zip}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${dos_zip} --format=zip PATCH.COM UNPATCH.COM README.TXT LICENSE.TXT
  DEPENDS ${dos_package_files} WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${dos_image}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${dos_image}
  COMMAND ${QVN_MKFS_FAT} -C -n QVN ${dos_image} 1440
  COMMAND ${CMAKE_COMMAND} -E env MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1
          ${QVN_MCOPY} -i ${dos_image} PATCH.COM UNPATCH.COM README.TXT LICENSE.TXT ::/
  DEPENDS ${dos_package_files} WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM)
# Part of the default build, so that its test finds it.
add_custom_target(distribution ALL DEPENDS ${PROJECT_BINARY_DIR}/${dos_zip} ${PROJECT_BINARY_DIR}/${dos_image})
add_dependencies(distribution patch unpatch)

if(NOT BUILD_TESTING)
  return()
endif()
enable_testing()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The matching rule as the other builds apply it, built with the host's
# compiler: the DOS end-to-end run checks DOS's own search against it.
include(ExternalProject)
ExternalProject_Add(host-tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/tests/tools
  BINARY_DIR ${PROJECT_BINARY_DIR}/host-tools
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
# The whole table on each DOS: DOSBox 0.74 (one start), DOSBox-X and DOSBox
# Staging (one start each; the binaries QVN_DOSBOX_X and QVN_DOSBOX_STAGING
# name) and FreeDOS (a QEMU boot a disk; the boot floppy QVN_FREEDOS_BOOT
# names). Each case is then a test of its own, skipped
# on a DOS the machine lacks.
include(tests/e2e/cases.cmake)
qvn_e2e_cases(dos e2e_cases)
foreach(dos dosbox dosbox-x dosbox-staging freedos)
  set(system dos)
  if(NOT dos STREQUAL dosbox)
    set(system ${dos})
  endif()
  add_test(NAME e2e-${system}
    COMMAND ${Python3_EXECUTABLE} -B ${PROJECT_SOURCE_DIR}/tests/e2e/run_dos.py ${dos} ${PROJECT_BINARY_DIR}
            ${PROJECT_BINARY_DIR}/host-tools/match-names ${PROJECT_BINARY_DIR}/e2e-${dos}-results.json)
  qvn_e2e_judged_cases(${system} ${PROJECT_BINARY_DIR}/e2e-${dos}-results.json ${e2e_cases}
                       differential_matching_rule)
endforeach()
foreach(file ${com_files})
  get_filename_component(name ${file} NAME)
  # DOSBox runs only the 386 path of the processor check; the other path is read off the
  # image and run on a model of an 8086 and a 286, with the memory check and the Ctrl-C handler.
  string(REPLACE .COM .ELF elf ${file})
  add_test(NAME startup-8086-${name}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/startup_8086_check.py ${CMAKE_OBJDUMP} ${file} ${elf})
endforeach()
add_test(NAME distribution-dos
  COMMAND ${Python3_EXECUTABLE} -B ${PROJECT_SOURCE_DIR}/tests/check_distribution.py ${PROJECT_BINARY_DIR}/${dos_zip}
          PATCH.COM UNPATCH.COM README.TXT LICENSE.TXT)
