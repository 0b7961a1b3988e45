# Native build for this system (Linux, macOS, the BSDs) with its own compiler.
set(QVN_PLATFORM posix)
