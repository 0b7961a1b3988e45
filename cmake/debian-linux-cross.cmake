# Linux on the processor CMAKE_SYSTEM_PROCESSOR with Debian's cross compilers
# for the target triplet QVN_TARGET, whose headers and libraries are under
# /usr/QVN_TARGET; included by the toolchain file of each such build.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QVN_TARGET}-gcc)
set(CMAKE_CXX_COMPILER ${QVN_TARGET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${QVN_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(QVN_PLATFORM posix)
