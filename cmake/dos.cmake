# Real-mode DOS .COM programs with the host g++ in 16-bit mode.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(QVN_PLATFORM dos)

# Every compiler flag of the DOS build, in this one place:
#   -m16 -march=i386               16-bit real-mode code that needs a 386 (no SSE,
#                                  which Debian's g++ emits otherwise)
#   -ffreestanding -nostdlib       no host library; platform/dos-runtime.cpp starts it
#   -fno-exceptions -fno-rtti -fno-threadsafe-statics  nothing of a C++ runtime
#   -fcf-protection=none -fno-stack-protector -fno-pic  Debian's defaults need
#                                  runtime support that DOS lacks
#   -fno-asynchronous-unwind-tables -fno-unwind-tables  no tables in the image
#   -fno-tree-loop-distribute-patterns  no memcpy call inside memcpy itself
#   -mregparm=3 -mrtd -Oz -fomit-frame-pointer -flto  small code: arguments in
#                                  registers, the callee pops the stack, and the
#                                  whole program optimised as one
#   -mpreferred-stack-boundary=2   no stack realignment: nothing here needs more
#                                  than 4-byte alignment
#   -malign-data=abi               no padding to align text for speed
#   -ffunction-sections -fdata-sections with --gc-sections  drop what is unused
#   -Wa,--fatal-warnings           the assembler only warns when it truncates an
#                                  address past 64 KiB
set(CMAKE_CXX_FLAGS_INIT "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics \
-fcf-protection=none -fno-stack-protector -fno-pic -fno-asynchronous-unwind-tables -fno-unwind-tables \
-fno-tree-loop-distribute-patterns -mregparm=3 -mrtd -Oz -mpreferred-stack-boundary=2 -fomit-frame-pointer -malign-data=abi -flto -ffunction-sections -fdata-sections -Wa,--fatal-warnings")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -no-pie -flto -Wl,--gc-sections -Wl,--build-id=none -Wl,--no-warn-rwx-segments -Wl,--fatal-warnings")
