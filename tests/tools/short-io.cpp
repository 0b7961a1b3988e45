// short-io.so, preloaded: every read() delivers and every pwrite() takes at
// most 100 bytes, as a FUSE or network file system may.
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const size_t most_per_call = 100;

size_t capped(size_t count) { return count < most_per_call ? count : most_per_call; }

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    static auto next_read = reinterpret_cast<ssize_t (*)(int, void*, size_t)>(dlsym(RTLD_NEXT, "read"));
    return next_read(fd, buffer, capped(count));
}

// Both names: a 32-bit program with 64-bit offsets calls pwrite64.
extern "C" ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
    static auto next_pwrite = reinterpret_cast<ssize_t (*)(int, const void*, size_t, off_t)>(dlsym(RTLD_NEXT, "pwrite"));
    return next_pwrite(fd, data, capped(count), offset);
}

extern "C" ssize_t pwrite64(int fd, const void* data, size_t count, off64_t offset) {
    static auto next_pwrite64 =
        reinterpret_cast<ssize_t (*)(int, const void*, size_t, off64_t)>(dlsym(RTLD_NEXT, "pwrite64"));
    return next_pwrite64(fd, data, capped(count), offset);
}
