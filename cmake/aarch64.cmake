# Linux on 64-bit ARM, cross-compiled with Debian's g++-aarch64-linux-gnu; the
# tests run the programs under qemu-aarch64 (no binfmt registration needed).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QVN_TARGET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux-cross.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
