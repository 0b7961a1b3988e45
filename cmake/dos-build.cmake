# DOS: PATCH.COM and UNPATCH.COM, their distribution, and the DOSBox tests.
add_library(platform OBJECT platform/platform-dos.cpp platform/dos-runtime.cpp)
target_include_directories(platform PUBLIC ${PROJECT_SOURCE_DIR})
# The startup refers to main from assembly, which link-time optimisation cannot see.
set_source_files_properties(platform/dos-runtime.cpp PROPERTIES COMPILE_OPTIONS -fno-lto)

set(com_limit 2048)
set(com_files)
foreach(program patch unpatch)
  string(TOUPPER ${program} name)
  add_executable(${program} programs/${program}.cpp)
  target_link_libraries(${program} PRIVATE marking platform)
  target_link_options(${program} PRIVATE -T ${PROJECT_SOURCE_DIR}/platform/dos-com.ld
                      -Wl,-Map=${PROJECT_BINARY_DIR}/${name}.MAP)
  set_target_properties(${program} PROPERTIES OUTPUT_NAME ${name} SUFFIX .ELF
                        LINK_DEPENDS ${PROJECT_SOURCE_DIR}/platform/dos-com.ld)
  add_custom_command(TARGET ${program} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${program}> ${PROJECT_BINARY_DIR}/${name}.COM
    COMMAND ${CMAKE_COMMAND} -DFILE=${PROJECT_BINARY_DIR}/${name}.COM -DLIMIT=${com_limit}
            -P ${PROJECT_SOURCE_DIR}/cmake/com-size.cmake
    VERBATIM)
  list(APPEND com_files ${PROJECT_BINARY_DIR}/${name}.COM)
endforeach()
