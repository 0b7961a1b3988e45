// short-read.so, preloaded: every read() delivers at most 100 bytes, as a
// FUSE or network file system may before the end of the file.
#include <dlfcn.h>
#include <unistd.h>

namespace {

const size_t most_per_read = 100;

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    static auto next_read = reinterpret_cast<ssize_t (*)(int, void*, size_t)>(dlsym(RTLD_NEXT, "read"));
    return next_read(fd, buffer, count < most_per_read ? count : most_per_read);
}
