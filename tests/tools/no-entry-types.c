/* Preloaded into a program under test (LD_PRELOAD): every directory entry
 * comes without its kind (DT_UNKNOWN), as some file systems give them, so
 * the program must learn each entry's kind another way. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <stddef.h>

typedef struct dirent *readdir_call(DIR *);
typedef struct dirent64 *readdir64_call(DIR *);

struct dirent *readdir(DIR *directory) {
    struct dirent *entry = ((readdir_call *)dlsym(RTLD_NEXT, "readdir"))(directory);
    if (entry != NULL) entry->d_type = DT_UNKNOWN;
    return entry;
}

struct dirent64 *readdir64(DIR *directory) {
    struct dirent64 *entry = ((readdir64_call *)dlsym(RTLD_NEXT, "readdir64"))(directory);
    if (entry != NULL) entry->d_type = DT_UNKNOWN;
    return entry;
}
