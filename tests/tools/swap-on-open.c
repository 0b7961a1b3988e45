/* Preloaded into a program under test (LD_PRELOAD). QVN_SWAP is
 * "NAME:KIND[:TARGET]": the first time the program opens NAME, the entry is
 * replaced, just before the real open, by a "symlink" or a "hardlink" to
 * TARGET, a "fifo" or a "directory". So the race between a look at an entry
 * and its open happens on every run. A swap that fails is said on the error
 * stream, which fails the case. */
#undef _FORTIFY_SOURCE /* the C library's inline open would bypass these */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int make_kind(const char *name, const char *kind, const char *target) {
    if (strcmp(kind, "fifo") == 0) return mkfifo(name, 0644);
    if (strcmp(kind, "directory") == 0) return mkdir(name, 0755);
    if (target == NULL) return -1;
    if (strcmp(kind, "symlink") == 0) return symlink(target, name);
    if (strcmp(kind, "hardlink") == 0) return link(target, name);
    return -1;
}

static void swap_if_named(const char *path) {
    static int swapped;
    const char *swap = getenv("QVN_SWAP");
    char setting[1024];
    if (swapped || swap == NULL || strlen(swap) >= sizeof setting) return;
    strcpy(setting, swap);
    char *kind = strchr(setting, ':');
    if (kind == NULL) return;
    *kind++ = '\0';
    if (strcmp(path, setting) != 0) return;
    swapped = 1;
    char *target = strchr(kind, ':');
    if (target != NULL) *target++ = '\0';
    if ((unlink(setting) != 0 && errno != ENOENT) || make_kind(setting, kind, target) != 0)
        fprintf(stderr, "swap-on-open: could not swap %s for a %s\n", setting, kind);
}

/* The mode argument is there only when the open may create. */
static int mode_of(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, int) : 0;
}

typedef int open_call(const char *, int, ...);
typedef int openat_call(int, const char *, int, ...);

/* Each entry that opens by name, plain and 64-bit (which a program built
 * with 64-bit file offsets calls): the swap, then the real call. A program
 * that opens through yet another entry finds nothing swapped and fails its
 * case. */
#define SWAPPING_OPEN(entry)                                                \
    int entry(const char *path, int flags, ...) {                          \
        va_list arguments;                                                  \
        va_start(arguments, flags);                                         \
        int mode = mode_of(flags, arguments);                               \
        va_end(arguments);                                                  \
        swap_if_named(path);                                                \
        return ((open_call *)dlsym(RTLD_NEXT, #entry))(path, flags, mode); \
    }
#define SWAPPING_OPENAT(entry)                                                         \
    int entry(int directory, const char *path, int flags, ...) {                      \
        va_list arguments;                                                             \
        va_start(arguments, flags);                                                    \
        int mode = mode_of(flags, arguments);                                          \
        va_end(arguments);                                                             \
        swap_if_named(path);                                                           \
        return ((openat_call *)dlsym(RTLD_NEXT, #entry))(directory, path, flags, mode); \
    }

SWAPPING_OPEN(open)
SWAPPING_OPEN(open64)
SWAPPING_OPENAT(openat)
SWAPPING_OPENAT(openat64)
