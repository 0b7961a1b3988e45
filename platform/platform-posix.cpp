// The services on Linux and macOS. The host file system tells case apart and
// has links and special files: names are looked up ignoring case, only
// ordinary files are kept open, never through a link where the file is written,
// and a file without any write permission bit is read-only, as on DOS, for
// every user.
#include "platform/hosted.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <cstring>

namespace {

const unsigned name_size = 13;  // the longest DOS name, 8 + point + 3, and its NUL

void upper_case(char* name) {
    for (; *name != '\0'; ++name) *name = upper_case_of(*name);
}

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && upper_case_of(*a) == upper_case_of(*b); ++a, ++b) {
    }
    return *a == '\0' && *b == '\0';
}

bool copy_name(const char* name, char (&copy)[name_size]) {
    if (std::strlen(name) >= name_size) return false;
    std::strcpy(copy, name);
    return true;
}

bool is_read_only(const struct stat& status) {
    return (status.st_mode & 0222) == 0;
}

// The world file's name as it was opened. A file system that ignores case
// opens "world.vis" when the directory holds "WORLD.VIS", so the case a
// created file takes comes from the directory's own entry when a scan sees
// it: the entry of exactly that spelling, else the one equal ignoring case.
struct {
    char world_spelling[name_size];
    bool world_entry_seen_exactly;
} naming = {};

void note_world_entry(const char* entry) {
    if (naming.world_entry_seen_exactly || !same_ignoring_case(entry, naming.world_spelling)) return;
    note_world_spelling(entry);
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

// The directory listing in progress.
struct {
    DIR* directory;
} listing = {};

// Each step of the listing tells its end from a failure to read the directory.
search_result end_listing(bool failed) {
    listing_release();
    return failed ? search_failed : search_ended;
}

// False only for an entry known not to be an ordinary file; an entry whose
// kind cannot be learnt is left to the open and the check after it.
bool may_be_ordinary(const dirent* entry) {
    if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_REG;
    struct stat status;
    return fstatat(dirfd(listing.directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
           S_ISREG(status.st_mode);
}

// The directory, opened read-only, whose lock is the run's: a rename over
// the world file or a second spelling of it leaves the directory as it is.
int locked_directory = -1;

// The signal mask the program started with, given back by exit_with once
// the run has held interruptions.
struct {
    sigset_t mask;
    bool saved;
} before_run = {};

// Descriptors 0, 1 and 2, each opened on the null device when closed, so that
// no file the run opens takes the number of a standard stream. Where none
// can be opened, descriptor 1 stays closed and the look at what standard
// output is, made next, drops the output: a file opened later could take it.
void open_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) close(opened);
    }
}

#if defined(__linux__)
// Linux delivers a fault that the program itself makes (a bad access, an
// illegal instruction, a trap) with its default action even while its signal
// is blocked, and abort() unblocks its own: a fault signal that stays
// blocked can only be one another process sent.
const bool fault_signals_held = true;

// sigprocmask, with every signal set: the C library's own leaves out the two
// real-time signals it keeps for threads and set-id calls (32 and 33), which
// these programs, of one thread and no set-id call, never use. 0, or -1 with errno.
int set_signal_mask(int how, const sigset_t* set, sigset_t* old) {
    return static_cast<int>(syscall(SYS_rt_sigprocmask, how, set, old, _NSIG / 8));
}
#else
const bool fault_signals_held = false;

// sigprocmask: 0, or -1 with errno.
int set_signal_mask(int how, const sigset_t* set, sigset_t* old) { return sigprocmask(how, set, old); }
#endif

// Every signal whose default action ends the program, but a hang-up, a
// broken pipe and the file-size limit, which are ignored: the interrupt,
// quit and termination requests, the timers, the user and real-time
// signals, the CPU limit, and where the system lets a fault of the program
// itself through, the fault signals another process sends. The job-control
// stops are left as they are. Set bit by bit: sigfillset leaves out the
// signals the C library keeps.
sigset_t requests_held() {
    sigset_t held;
    memset(&held, 0xff, sizeof held);
    const int left_alone[] = {SIGKILL, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};
    for (int left : left_alone) sigdelset(&held, left);
    const int faults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};
    if (!fault_signals_held)
        for (int fault : faults) sigdelset(&held, fault);
    return held;
}

// flock on the directory, not on the world file: a rename over the world
// file or a second spelling of it would give a second run a file of its own
// to lock. Not fcntl locks: those would be let go by any close of a
// descriptor of the file, and are not shared with another program's
// flock(1). A directory that cannot be opened, or a lock that cannot be had
// at all (ENOLCK, EOPNOTSUPP, EINVAL on a file system that cannot lock), is
// unavailable; so is any other failure. The directory stays open, so that
// the wait after a busy try locks the same one.
lock_result lock_directory(bool wait) {
    if (locked_directory < 0) locked_directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (locked_directory < 0) return lock_unavailable;
    int result;
    do {
        result = flock(locked_directory, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return lock_taken;
    return !wait && errno == EWOULDBLOCK ? lock_busy : lock_unavailable;
}

}  // namespace

const bool slash_options_taken = false;
const bool unknown_arguments_refused = true;

// A terminal that goes away is output that goes away, and a closed pipe or a
// write past the file-size limit fails the write (EPIPE, EFBIG) instead of
// ending the program. Every other request is blocked, not caught: one that
// comes keeps its own action for the end, and one ignored before the run (a
// background job's interrupt) stays ignored.
void run_begins() {
    open_standard_streams();
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    sigset_t held = requests_held();
    before_run.saved = set_signal_mask(SIG_BLOCK, &held, &before_run.mask) == 0;
}

lock_result take_run_lock(file_ref) {
    return lock_directory(false);
}

// While it waits nothing has been written, so interruptions are let
// through: Ctrl-C ends a run stuck behind another at once, not after it has
// run.
void wait_for_run_lock(file_ref) {
    output_flush();
    sigset_t held;
    if (before_run.saved) set_signal_mask(SIG_SETMASK, &before_run.mask, &held);
    lock_directory(true);
    if (before_run.saved) set_signal_mask(SIG_SETMASK, &held, nullptr);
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
        naming.world_entry_seen_exactly = false;
        note_world_spelling(spelling);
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
        spelling_to_create(name, spelling, sizeof spelling);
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

// The lookups of the opens that write, then a read-only open, no link
// followed; a file the effective user could not open to write, or that has
// no write permission bit, is refused as those opens refuse it.
file_ref file_open_to_compare(const char* name, file_identity& identity, bool to_replace) {
    char spelling[name_size];
    if (to_replace) {
        lookup_result found = find_spelling(name, false, spelling);
        if (found == lookup_failed) return file_failed;
        if (found == lookup_blocked) return file_refused;
        if (found == lookup_absent) return file_absent;
    } else if (!copy_name(name, spelling)) {
        return file_absent;
    }
    struct stat status;
    file_ref file = open_ordinary(spelling, O_RDONLY | O_NOFOLLOW, status);
    if (!is_open(file)) return file;
    if (is_read_only(status) || faccessat(AT_FDCWD, spelling, W_OK, AT_EACCESS) != 0) {
        bool failed = !is_read_only(status) && errno != EACCES && errno != EPERM && errno != EROFS;
        close(static_cast<int>(file));
        return failed ? file_failed : file_refused;
    }
    set_identity(status, identity);
    return file;
}

bool file_read_some(file_ref file, void* buffer, unsigned count, unsigned& got) {
    ssize_t n;
    do {
        n = read(static_cast<int>(file), buffer, count);
    } while (n < 0 && errno == EINTR);
    got = n > 0 ? static_cast<unsigned>(n) : 0;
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

search_result listing_first(directory_entry& entry) {
    listing.directory = opendir(".");
    return listing.directory == nullptr ? search_failed : listing_next(entry);
}

search_result listing_next(directory_entry& entry) {
    bool failed;
    const dirent* found = read_entry(listing.directory, failed);
    if (found == nullptr) return end_listing(failed);
    entry = {found->d_name, may_be_ordinary(found)};
    return search_found;
}

void listing_release() {
    closedir(listing.directory);
    listing.directory = nullptr;
}

identity_lookup identity_of(const char* name, file_identity& identity) {
    struct stat status;
    if (stat(name, &status) != 0) {
        bool none = errno == ENOENT || errno == ENOTDIR || errno == ELOOP;
        return none ? identity_absent : identity_unknown;
    }
    set_identity(status, identity);
    return identity_found;
}

bool directory_identity(file_identity& identity) {
    return identity_of(".", identity) == identity_found;
}

const char line_end[] = "\n";

// Asked first by any output, the help's too: a closed pipe fails the write
// (EPIPE) instead of ending the program.
stream_kind standard_output_kind(file_identity& identity) {
    signal(SIGPIPE, SIG_IGN);
    struct stat status;
    if (fstat(STDOUT_FILENO, &status) != 0) return stream_unknown;
    if (isatty(STDOUT_FILENO)) return stream_terminal;
    if (!S_ISREG(status.st_mode)) return stream_other;
    set_identity(status, identity);
    return stream_ordinary_file;
}

size_t standard_stream_write(bool to_error, const char* data, size_t count) {
    int fd = to_error ? STDERR_FILENO : STDOUT_FILENO;
    for (;;) {
        ssize_t written = write(fd, data, count);
        if (written > 0) return static_cast<size_t>(written);
        if (written == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return 0;
        if (errno == EINTR) continue;
        // A non-blocking stream that is full is waited on, not dropped.
        pollfd stream = {fd, POLLOUT, 0};
        if (poll(&stream, 1, -1) < 0 && errno != EINTR) return 0;
    }
}

// A held request that came ends the program by its own action once the
// mask is given back (unless the program started with it blocked or ignored).
void exit_with(int status) {
    output_flush();
    if (before_run.saved) set_signal_mask(SIG_SETMASK, &before_run.mask, nullptr);
    _exit(status);
}
