# Native build for Linux and macOS with the host compiler.
set(QVN_PLATFORM posix)
