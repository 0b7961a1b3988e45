# Linux on 32-bit x86 (i686), cross-compiled with Debian's g++-i686-linux-gnu.
# An x86-64 Linux runs the programs as they are (libc6-i386 holds their
# loader and C library), so every test runs them directly, strace too.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QVN_TARGET i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux-cross.cmake)
