/* fault-in-stamp.so, preloaded: the first one-byte write at offset 1 (a
   scenery file's stamp) writes through a null pointer instead, a fault of
   the program's own. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

static void fault_if_a_stamp(size_t count, off64_t offset) {
    if (count == 1 && offset == 1) *(volatile int *)0 = 0;
}

ssize_t pwrite(int fd, const void *data, size_t count, off_t offset) {
    fault_if_a_stamp(count, offset);
    ssize_t (*next)(int, const void *, size_t, off_t) =
        (ssize_t(*)(int, const void *, size_t, off_t))dlsym(RTLD_NEXT, "pwrite");
    return next(fd, data, count, offset);
}

ssize_t pwrite64(int fd, const void *data, size_t count, off64_t offset) {
    fault_if_a_stamp(count, offset);
    ssize_t (*next)(int, const void *, size_t, off64_t) =
        (ssize_t(*)(int, const void *, size_t, off64_t))dlsym(RTLD_NEXT, "pwrite64");
    return next(fd, data, count, offset);
}
