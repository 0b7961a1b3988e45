// The services on Linux and macOS. The host file system tells case apart and
// has links and special files: names are looked up ignoring case, and only
// ordinary files are opened, never through a link where the file is written.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const unsigned name_size = 13;  // the longest DOS name, 8 + point + 3, and its NUL

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && to_upper(*a) == to_upper(*b); ++a, ++b) {
    }
    return *a == '\0' && *b == '\0';
}

bool copy_name(const char* name, char (&copy)[name_size]) {
    if (std::strlen(name) >= name_size) return false;
    std::strcpy(copy, name);
    return true;
}

// New files take the case of the world file found: "QVN.VIS" beside
// "WORLD.VIS", "qvn.vis" beside "world.vis".
bool create_upper_case = false;

bool all_upper_case(const char* name) {
    bool upper = false;
    for (; *name != '\0'; ++name) {
        if (is_lower(*name)) return false;
        upper = upper || is_upper(*name);
    }
    return upper;
}

bool entry_exists(const char* name) {
    struct stat status;
    return lstat(name, &status) == 0;
}

// The entry that stands for name: its exact spelling when it exists, else
// the upper-case one (as DOS media hold names), else the first entry equal to
// it ignoring case; false when there is none.
bool find_spelling(const char* name, char (&spelling)[name_size]) {
    if (!copy_name(name, spelling)) return false;
    if (entry_exists(spelling)) return true;
    for (char& c : spelling) c = to_upper(c);
    if (entry_exists(spelling)) return true;
    DIR* directory = opendir(".");
    if (directory == nullptr) return false;
    bool found = false;
    while (dirent* entry = readdir(directory)) {
        if (same_ignoring_case(entry->d_name, name)) {
            found = copy_name(entry->d_name, spelling);
            break;
        }
    }
    closedir(directory);
    return found;
}

// Why an open or the check after it failed, as the run tells it apart: the
// file refuses (not permitted, gone, a link, a FIFO or device without a
// reader, a directory), or something else went wrong.
file_ref failure_of(int error) {
    switch (error) {
    case EACCES: case EPERM: case EROFS: case ENOENT: case ENOTDIR: case ELOOP: case ENXIO: case EISDIR:
    case ETXTBSY:
        return file_refused;
    default: return file_failed;
    }
}

// Opens path without blocking on a FIFO or device; a negative file_ref
// unless it is an ordinary file.
file_ref open_ordinary(const char* path, int flags) {
    int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return failure_of(errno);
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        file_ref failure = S_ISREG(status.st_mode) ? file_failed : file_refused;
        close(fd);
        return failure;
    }
    return fd;
}

bool same_file(int a, int b) {
    struct stat first, second;
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

DIR* search_directory = nullptr;
const char* search_pattern = nullptr;

// Each step of the search tells its end from a failure to read the directory.
search_result end_search(int error) {
    closedir(search_directory);
    search_directory = nullptr;
    return error == 0 ? search_ended : search_failed;
}

bool is_ordinary_entry(const dirent* entry) {
    if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_REG;
    struct stat status;
    return fstatat(dirfd(search_directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode);
}

char output_buffer[1 << 16];
unsigned output_used = 0;
int output_is_terminal = -1;  // asked once, at the first output

void flush_output() {
    const char* next = output_buffer;
    while (output_used > 0) {
        ssize_t written = write(STDOUT_FILENO, next, output_used);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        next += written;
        output_used -= static_cast<unsigned>(written);
    }
    output_used = 0;
}

}  // namespace

file_ref file_open_to_read(const char* name) {
    char spelling[name_size];
    if (!find_spelling(name, spelling)) return file_refused;
    file_ref file = open_ordinary(spelling, O_RDONLY);  // a link to a file is fine
    if (is_open(file)) create_upper_case = all_upper_case(spelling);
    return file;
}

// Rewrites an existing file of that name in any case, so that no twin appears;
// a link is refused, and the file is emptied only once known to be ordinary
// and not the kept one.
file_ref file_open_to_replace(const char* name, file_ref kept) {
    char spelling[name_size];
    if (!find_spelling(name, spelling)) {
        copy_name(name, spelling);
        if (create_upper_case)
            for (char& c : spelling) c = to_upper(c);
        return open_ordinary(spelling, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
    }
    file_ref file = open_ordinary(spelling, O_WRONLY | O_NOFOLLOW);
    if (is_open(file) && (same_file(static_cast<int>(file), static_cast<int>(kept)) ||
                          ftruncate(static_cast<int>(file), 0) != 0)) {
        close(static_cast<int>(file));
        return file_refused;
    }
    return file;
}

file_ref file_open_to_update(const char* name) {
    return open_ordinary(name, O_RDWR | O_NOFOLLOW);
}

bool file_read(file_ref file, void* buffer, unsigned count, unsigned& got) {
    // One request: an ordinary file reads short only at its end.
    ssize_t n;
    do {
        n = read(static_cast<int>(file), buffer, count);
    } while (n < 0 && errno == EINTR);
    got = n < 0 ? 0 : static_cast<unsigned>(n);
    return n >= 0;
}

bool file_write_at(file_ref file, uint32_t offset, const void* data, unsigned count) {
    // pwrite past the end leaves a hole, which reads as 0x00.
    const char* next = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t n = pwrite(static_cast<int>(file), next, count, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        next += n;
        offset += static_cast<uint32_t>(n);
        count -= static_cast<unsigned>(n);
    }
    return true;
}

bool file_close(file_ref file) {
    return close(static_cast<int>(file)) == 0;
}

search_result search_first(const char* pattern, found_name& found) {
    search_directory = opendir(".");
    search_pattern = pattern;
    return search_directory == nullptr ? search_failed : search_next(found);
}

search_result search_next(found_name& found) {
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(search_directory);
        if (entry == nullptr) return end_search(errno);
        if (dos_name_matches(search_pattern, entry->d_name) && is_ordinary_entry(entry)) {
            found.text = entry->d_name;
            return search_found;
        }
    }
}

void output(const char* text, unsigned length) {
    if (output_is_terminal < 0) output_is_terminal = isatty(STDOUT_FILENO);
    bool line_ended = false;
    for (unsigned i = 0; i < length; ++i) {
        if (output_used == sizeof output_buffer) flush_output();
        output_buffer[output_used++] = text[i];
        line_ended = line_ended || text[i] == '\n';
    }
    if (line_ended && output_is_terminal) flush_output();
}

void exit_with(int status) {
    flush_output();
    _exit(status);
}
