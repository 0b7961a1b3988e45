// The services on Linux and macOS. The host file system tells case apart and
// has links and special files: names are looked up ignoring case, only
// ordinary files are kept open, never through a link where the file is written,
// and a file without any write permission bit is read-only, as on DOS, for
// every user.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

const unsigned name_size = 13;  // the longest DOS name, 8 + point + 3, and its NUL

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

void upper_case(char* name) {
    for (; *name != '\0'; ++name) *name = to_upper(*name);
}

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

bool all_upper_case(const char* name) {
    bool upper = false;
    for (; *name != '\0'; ++name) {
        if (is_lower(*name)) return false;
        upper = upper || is_upper(*name);
    }
    return upper;
}

bool is_read_only(const struct stat& status) {
    return (status.st_mode & 0222) == 0;
}

// The world file's name as it was opened, and whether new files are created
// in upper case: "QVN.VIS" beside "WORLD.VIS", "qvn.vis" beside "world.vis".
// A file system that ignores case opens "world.vis" when the directory holds
// "WORLD.VIS", so the case is taken from the directory's own entry when a scan
// sees it: the entry of exactly that spelling, else the one equal ignoring case.
struct {
    char world_spelling[name_size];
    bool create_upper_case;
    bool world_entry_seen_exactly;
} naming = {};

void note_world_entry(const char* entry) {
    if (naming.world_entry_seen_exactly || !same_ignoring_case(entry, naming.world_spelling)) return;
    naming.create_upper_case = all_upper_case(entry);
    naming.world_entry_seen_exactly = std::strcmp(entry, naming.world_spelling) == 0;
}

// Whether path names an ordinary file: through a link when follow_link, else
// the entry itself. Nothing is opened to find out.
bool is_ordinary(const char* path, bool follow_link) {
    struct stat status;
    return (follow_link ? stat(path, &status) : lstat(path, &status)) == 0 && S_ISREG(status.st_mode);
}

enum lookup_result {
    lookup_found,    // spelling names an ordinary file
    lookup_absent,   // no entry of the name in any case (or no permission to list the directory)
    lookup_blocked,  // entries of the name, none of them an ordinary file
    lookup_failed,   // the directory could not be read, so an entry of the name may be there
};

// The directory's next entry, or nullptr at its end and, with failed set,
// when it cannot be read.
const dirent* read_entry(DIR* directory, bool& failed) {
    errno = 0;
    const dirent* entry = readdir(directory);
    failed = entry == nullptr && errno != 0;
    return entry;
}

// The spelling that stands for name: its exact spelling when that is an
// ordinary file, else the upper-case one (as DOS media hold names), else the
// first ordinary file equal to it ignoring case. Entries of other kinds are
// passed over, as the scenery search passes them over. A directory without
// read permission is taken to hold no other spelling, as the scenery search
// will report it.
lookup_result find_spelling(const char* name, bool follow_link, char (&spelling)[name_size]) {
    if (!copy_name(name, spelling)) return lookup_absent;
    if (is_ordinary(spelling, follow_link)) return lookup_found;
    upper_case(spelling);
    if (is_ordinary(spelling, follow_link)) return lookup_found;
    DIR* directory = opendir(".");
    if (directory == nullptr) return errno == EACCES ? lookup_absent : lookup_failed;
    lookup_result result = lookup_absent;
    bool failed = false;
    while (const dirent* entry = read_entry(directory, failed)) {
        note_world_entry(entry->d_name);
        if (!same_ignoring_case(entry->d_name, name)) continue;
        result = lookup_blocked;
        if (is_ordinary(entry->d_name, follow_link)) {
            copy_name(entry->d_name, spelling);
            result = lookup_found;
            break;
        }
    }
    closedir(directory);
    return failed ? lookup_failed : result;
}

// Why an open failed, as the run tells it apart: no ordinary file of the
// name (gone, a directory, a FIFO or device), the file refuses (read-only or
// not permitted, a link, a program being run), or something else went wrong
// (too many open files, out of memory, an I/O error).
file_ref failure_of(int error) {
    switch (error) {
    case ENOENT: case ENOTDIR: case EISDIR: case ENXIO: case ENODEV: return file_absent;
    case EACCES: case EPERM: case EROFS: case ELOOP: case ETXTBSY: return file_refused;
    default: return file_failed;
    }
}

// Opens path without blocking and checks the open file: absent unless it is
// an ordinary file, and refused when opened to write and it has no write permission
// bit, unless this open created it (O_CREAT, always with O_EXCL: its mode is
// the umask's, and it was not read-only before the run; a file it created is
// removed again when the check fails); status is what the check found.
file_ref open_ordinary(const char* path, int flags, struct stat& status) {
    int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return failure_of(errno);
    file_ref file = fd;
    bool read_only_refused = (flags & O_ACCMODE) != O_RDONLY && (flags & O_CREAT) == 0;
    if (fstat(fd, &status) != 0)
        file = file_failed;
    else if (!S_ISREG(status.st_mode))
        file = file_absent;
    else if (read_only_refused && is_read_only(status))
        file = file_refused;
    if (!is_open(file)) {
        close(fd);
        if ((flags & O_CREAT) != 0) unlink(path);
    }
    return file;
}

void set_identity(const struct stat& status, file_identity& identity) {
    identity = {true, static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

// The directory search in progress.
struct {
    DIR* directory;
    const char* pattern;
} search = {};

// Each step of the search tells its end from a failure to read the directory.
search_result end_search(bool failed) {
    closedir(search.directory);
    search.directory = nullptr;
    return failed ? search_failed : search_ended;
}

// False only for an entry known not to be an ordinary file; an entry whose
// kind cannot be learnt is left to the open and the check after it.
bool may_be_ordinary(const dirent* entry) {
    if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_REG;
    struct stat status;
    return fstatat(dirfd(search.directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
           S_ISREG(status.st_mode);
}

// Standard output, buffered until a line ends on a terminal, the buffer is
// full or the program ends. Output into an ordinary file is held whole until
// the end: that file may be a scenery file the pass has not reached yet, and
// only reaching it stops the output.
struct {
    char first_buffer[1 << 16];
    char* buffer;      // first_buffer, or a larger one from the heap for output held whole
    size_t size, used;
    bool prepared;     // the first output has set it up
    bool is_terminal;
    bool is_file;      // an ordinary file, as output_identity found
    bool stopped;      // output_stop: the rest is dropped
    bool failed;       // standard output went away or failed: the rest is dropped
} out = {};

void prepare_output() {
    out.is_terminal = isatty(STDOUT_FILENO);
    out.buffer = out.first_buffer;
    out.size = sizeof out.first_buffer;
    out.prepared = true;
}

// A non-blocking standard output that is full is waited on, not dropped.
void wait_until_writable() {
    pollfd output = {STDOUT_FILENO, POLLOUT, 0};
    if (poll(&output, 1, -1) < 0 && errno != EINTR) out.failed = true;
}

void flush_output() {
    const char* next = out.buffer;
    while (out.used > 0 && !out.stopped && !out.failed) {
        ssize_t written = write(STDOUT_FILENO, next, out.used);
        if (written > 0) {
            next += written;
            out.used -= static_cast<size_t>(written);
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait_until_writable();
        } else if (written == 0 || errno != EINTR) {
            out.failed = true;
        }
    }
    out.used = 0;
}

// A full buffer is flushed, or, for output held whole, doubled (flushed only
// when the heap has no room).
void make_room() {
    char* larger = nullptr;
    if (out.is_file) larger = static_cast<char*>(std::malloc(out.size * 2));
    if (larger == nullptr) return flush_output();
    std::memcpy(larger, out.buffer, out.used);
    if (out.buffer != out.first_buffer) std::free(out.buffer);
    out.buffer = larger;
    out.size *= 2;
}

// The signal mask the program started with, given back by exit_with once
// the run has held interruptions.
struct {
    sigset_t mask;
    bool saved;
} before_run = {};

// Descriptors 0, 1 and 2, each opened on the null device when closed, so that
// no file the run opens takes the number of a standard stream. Output is
// dropped when descriptor 1 stays closed: a file opened later could take it.
void open_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != fd) {
            if (opened >= 0) close(opened);
            if (fd == STDOUT_FILENO) out.failed = true;
        }
    }
}

}  // namespace

const bool identities_told = true;
const bool slash_asks_for_help = false;
const bool unknown_arguments_refused = true;

// A terminal that goes away is output that goes away, and a closed pipe or a
// write past the file-size limit fails the write (EPIPE, EFBIG) instead of
// ending the program. An interrupt or termination request is blocked, not
// caught: one that comes keeps its own action for the end, and one ignored
// before the run (a background job's interrupt) stays ignored.
void run_begins() {
    open_standard_streams();
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    before_run.saved = sigprocmask(SIG_BLOCK, &held, &before_run.mask) == 0;
}

// flock, not fcntl locks: those would be let go by any close of the world
// file through another descriptor, and are not shared with another program's
// flock(1). A lock that cannot be had at all (ENOLCK, EOPNOTSUPP, EINVAL on a
// file system that cannot lock) is unavailable; so is any other failure.
// While it waits nothing has been written, so interruptions are let through:
// Ctrl-C ends a run stuck behind another at once, not after it has run.
lock_result file_lock(file_ref file, bool wait) {
    bool let_through = wait && before_run.saved;
    sigset_t held;
    if (wait && !out.is_file) flush_output();  // held whole for a file, as all its output is
    if (let_through) sigprocmask(SIG_SETMASK, &before_run.mask, &held);
    int result;
    do {
        result = flock(static_cast<int>(file), wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    int error = errno;
    if (let_through) sigprocmask(SIG_SETMASK, &held, nullptr);
    errno = error;
    if (result == 0) return lock_taken;
    return !wait && errno == EWOULDBLOCK ? lock_busy : lock_unavailable;
}

file_ref file_open_to_read(const char* name, file_identity& identity) {
    char spelling[name_size];
    lookup_result found = find_spelling(name, true, spelling);
    if (found == lookup_failed) return file_failed;
    if (found != lookup_found) return file_absent;
    struct stat status;
    file_ref file = open_ordinary(spelling, O_RDONLY, status);  // a link to a file is fine
    if (is_open(file)) {
        set_identity(status, identity);
        copy_name(spelling, naming.world_spelling);
        naming.create_upper_case = all_upper_case(spelling);
    }
    return file;
}

// Opens an existing file of that name in any case, so that no twin appears;
// a link is refused. When the directory cannot be read, a file of the name in
// another case may be there: nothing is created.
file_ref file_open_to_replace(const char* name, file_identity& identity) {
    char spelling[name_size];
    struct stat status;
    file_ref file;
    lookup_result found = find_spelling(name, false, spelling);
    if (found == lookup_failed) return file_failed;
    if (found == lookup_blocked) return file_refused;
    if (found == lookup_absent) {
        copy_name(name, spelling);
        if (naming.create_upper_case) upper_case(spelling);
        file = open_ordinary(spelling, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, status);
    } else {
        file = open_ordinary(spelling, O_WRONLY | O_NOFOLLOW, status);
    }
    if (is_open(file)) set_identity(status, identity);
    return file;
}

bool file_rewrite(file_ref file, const void* data, unsigned count) {
    return ftruncate(static_cast<int>(file), 0) == 0 && file_write_at(file, 0, data, count);
}

// The identity comes from the check the open already makes: no call more per file.
file_ref file_open_to_update(const char* name, file_identity& identity) {
    struct stat status;
    file_ref file = open_ordinary(name, O_RDWR | O_NOFOLLOW, status);
    if (is_open(file)) set_identity(status, identity);
    return file;
}

bool file_read(file_ref file, void* buffer, unsigned count, unsigned& got) {
    // A file system (FUSE, a network one) may deliver less than asked before the end.
    char* next = static_cast<char*>(buffer);
    got = 0;
    while (got < count) {
        ssize_t n = read(static_cast<int>(file), next + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<unsigned>(n);
    }
    return true;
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
    search.directory = opendir(".");
    search.pattern = pattern;
    return search.directory == nullptr ? search_failed : search_next(found);
}

search_result search_next(found_name& found) {
    for (;;) {
        bool failed;
        const dirent* entry = read_entry(search.directory, failed);
        if (entry == nullptr) return end_search(failed);
        if (dos_name_matches(search.pattern, entry->d_name) && may_be_ordinary(entry)) {
            found.text = entry->d_name;
            return search_found;
        }
    }
}

void output_identity(file_identity& identity) {
    struct stat status;
    if (fstat(STDOUT_FILENO, &status) != 0) return;
    set_identity(status, identity);
    out.is_file = S_ISREG(status.st_mode);
}

void output_stop() {
    out.stopped = true;
    out.used = 0;
}

bool output_flush() {
    flush_output();
    return !out.failed;
}

void output(const char* text, unsigned length) {
    if (out.stopped || out.failed) return;
    if (!out.prepared) prepare_output();
    bool line_ended = false;
    for (unsigned i = 0; i < length; ++i) {
        if (out.used == out.size) make_room();
        out.buffer[out.used++] = text[i];
        line_ended = line_ended || text[i] == '\n';
    }
    if (line_ended && out.is_terminal) flush_output();
}

// A held request that came ends the program by its own action once the
// mask is given back (unless the program started with it blocked or ignored).
void exit_with(int status) {
    flush_output();
    if (before_run.saved) sigprocmask(SIG_SETMASK, &before_run.mask, nullptr);
    _exit(status);
}
