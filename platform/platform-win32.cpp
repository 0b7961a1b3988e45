// The services on Windows. The directory is listed here, each entry with its
// index, and names kept by DOS's rule: FindFirstFile's own wildcards are not
// DOS's. Only ordinary files are visited, as DOS's search attribute 0 means,
// and nothing is written through a reparse point (a link or junction).
#include <string.h>
#include <wchar.h>
#include <windows.h>
#include <winternl.h>

#include "platform/hosted.h"

namespace {

const DWORD not_ordinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
// Windows refuses to write a read-only file; checked here too, so that the
// rule holds where the open itself would not enforce it (Wine run as root).
const DWORD not_writable = not_ordinary | FILE_ATTRIBUTE_READONLY;

const unsigned name_size = 8 + 1 + 3 + 1;  // a DOS name and its NUL

HANDLE handle_of(file_ref file) {
    return reinterpret_cast<HANDLE>(file);
}

// Why an open failed, as the run tells it apart: no such file, the file
// refuses (read-only, not permitted, or a directory, which Windows will not
// open as a file), or something else went wrong (a sharing violation with
// the running host, say).
file_ref failure_of(const char* name, DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: return file_absent;
    case ERROR_ACCESS_DENIED: {
        DWORD attributes = GetFileAttributesA(name);
        bool directory = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return directory ? file_absent : file_refused;
    }
    case ERROR_WRITE_PROTECT: case ERROR_CANT_ACCESS_FILE: return file_refused;
    default: return file_failed;
    }
}

// Opens name to learn what it is, with no access to its content and sharing
// everything, so that it disturbs no other holder; through a reparse point
// unless flags has FILE_FLAG_OPEN_REPARSE_POINT.
HANDLE open_to_ask(const char* name, DWORD flags) {
    return CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// The current directory's volume serial number, asked once a run: every file
// opened there without following a reparse point lies on it.
struct {
    bool known;
    uint64_t serial;
} directory_volume = {};

// True with directory_volume known; false when the directory cannot be asked.
bool know_directory_volume() {
    if (directory_volume.known) return true;
    HANDLE directory = open_to_ask(".", 0);
    if (directory == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(directory, &information))
        directory_volume = {true, information.dwVolumeSerialNumber};
    CloseHandle(directory);
    return directory_volume.known;
}

// Sets identity; false when the volume is not told and the directory's cannot
// be asked. Wine tells no volume (serial 0) of a file on a Linux file system
// that no drive maps, nor of one a Linux shell redirected: every such file is
// taken to be on the directory's volume, so that output appended by a Linux
// shell to the file a link gives on another file system is still told by its
// index. A log with the index of a file of the run on such a file system
// loses its lines; one on a drive of its own keeps them.
bool set_identity(uint64_t serial, uint64_t index, file_identity& identity) {
    if (serial == 0 && !know_directory_volume()) return false;
    identity = {true, serial != 0 ? serial : directory_volume.serial, index};
    return true;
}

// The indexes of files told with a volume of their own that is not the
// directory's (the world file or standard output through a link, a log on
// another drive). Wine opens a Linux link in the directory whatever it is
// asked, and shows no reparse point of it: a file opened there with one of
// these indexes may be that file, and its volume is asked.
struct {
    uint64_t index[4];
    unsigned count;
} told_elsewhere = {};

// Whether a file of the directory with this index needs its volume asked.
bool told_elsewhere_with(uint64_t index) {
    for (unsigned i = 0; i < told_elsewhere.count; ++i)
        if (told_elsewhere.index[i] == index) return true;
    return false;
}

// Sets identity to the file information tells, noting its index when its volume is not the directory's; false as
// set_identity.
bool identity_from(const BY_HANDLE_FILE_INFORMATION& information, file_identity& identity) {
    uint64_t index = static_cast<uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    if (!set_identity(information.dwVolumeSerialNumber, index, identity)) return false;
    bool elsewhere = know_directory_volume() && identity.volume != directory_volume.serial;
    if (elsewhere && !told_elsewhere_with(index) && told_elsewhere.count < sizeof told_elsewhere.index / sizeof(uint64_t))
        told_elsewhere.index[told_elsewhere.count++] = index;
    return true;
}

// Sets identity to the open file's, as GetFileInformationByHandle tells it; false when it cannot be told.
bool identity_by_handle(HANDLE handle, file_identity& identity) {
    BY_HANDLE_FILE_INFORMATION information;
    return GetFileInformationByHandle(handle, &information) && identity_from(information, identity);
}

// A file's attributes and identity; false when they cannot be told. Opened
// on the directory's volume: the attributes and the index, each one query of
// the open file (GetFileInformationByHandle would ask the volume for its
// serial number every time, which Wine answers slowly), unless the index is
// one told elsewhere. Opened through a link, or with such an index:
// GetFileInformationByHandle, which tells the volume the file is on.
bool describe(HANDLE handle, bool on_directory_volume, DWORD& attributes, file_identity& identity) {
    if (on_directory_volume) {
        IO_STATUS_BLOCK status;
        FILE_BASIC_INFORMATION basic;
        FILE_INTERNAL_INFORMATION internal;
        if (NtQueryInformationFile(handle, &status, &basic, sizeof basic, FileBasicInformation) < 0 ||
            NtQueryInformationFile(handle, &status, &internal, sizeof internal, FileInternalInformation) < 0 ||
            !know_directory_volume())
            return false;
        uint64_t index = static_cast<uint64_t>(internal.IndexNumber.QuadPart);
        if (!told_elsewhere_with(index)) {
            attributes = basic.FileAttributes;
            identity = {true, directory_volume.serial, index};
            return true;
        }
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) return false;
    attributes = information.dwFileAttributes;
    return identity_from(information, identity);
}

// Opens name and keeps the file only when it is an ordinary file on disk,
// without the refused attributes, and sets identity. A file opened without
// following a reparse point (FILE_FLAG_OPEN_REPARSE_POINT in flags) is on the
// directory's volume.
file_ref open_ordinary(const char* name, DWORD access, DWORD sharing, DWORD disposition, DWORD flags,
                       DWORD refused_attributes, file_identity& identity) {
    HANDLE handle = CreateFileA(name, access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return failure_of(name, GetLastError());
    file_ref file = reinterpret_cast<file_ref>(handle);
    DWORD attributes = 0;
    if (GetFileType(handle) != FILE_TYPE_DISK)
        file = file_absent;
    else if (!describe(handle, (flags & FILE_FLAG_OPEN_REPARSE_POINT) != 0, attributes, identity))
        file = file_failed;
    else if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        file = file_absent;
    else if ((attributes & refused_attributes) != 0)
        file = file_refused;
    if (!is_open(file)) CloseHandle(handle);
    return file;
}

// The world file's name as the directory holds it, when a search finds it.
void note_stored_spelling(const char* name) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(name, &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    FindClose(search);
    note_world_spelling(entry.cFileName);
}

// The directory listing in progress: the directory's records a block at a
// time, each with the entry's index, so that a listed entry is told without
// an open of its own.
HANDLE listing_directory = INVALID_HANDLE_VALUE;
alignas(8) unsigned char listing_block[1 << 14];
const FILE_ID_BOTH_DIR_INFO* listing_record = nullptr;
char search_name[name_size];

// The entry's name in the ANSI code page, which the open will take, when it
// converts exactly. A name beyond the code page would come out as a lookalike
// (U+0100 as "A") or with '?', and open another file or none: not a name DOS
// could hold here. The round trip judges every code page alike, UTF-8 too. A
// longer name does not fit the buffer, and could not match.
bool convert_entry_name() {
    wchar_t wide[name_size], back[name_size];
    size_t length = listing_record->FileNameLength / sizeof(wchar_t);
    if (length >= name_size) return false;
    wmemcpy(wide, listing_record->FileName, length);
    wide[length] = L'\0';
    return WideCharToMultiByte(CP_ACP, 0, wide, -1, search_name, name_size, nullptr, nullptr) != 0 &&
           MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, search_name, -1, back, name_size) != 0 &&
           wcscmp(back, wide) == 0;
}

// The current entry, when its name converts: an ordinary file unless it has
// an attribute that DOS's search attribute 0 leaves out.
bool take_entry(directory_entry& entry) {
    if (!convert_entry_name()) return false;
    entry = {search_name, (listing_record->FileAttributes & not_ordinary) == 0};
    return true;
}

// Steps to the listing's next record, from the block or the directory's next
// block (from its start when kind is FileIdBothDirectoryRestartInfo):
// search_found; search_ended at the end; search_failed when the directory
// cannot be read.
search_result next_record(FILE_INFO_BY_HANDLE_CLASS kind) {
    if (listing_record != nullptr && listing_record->NextEntryOffset != 0) {
        listing_record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(
            reinterpret_cast<const unsigned char*>(listing_record) + listing_record->NextEntryOffset);
        return search_found;
    }
    listing_record = nullptr;
    if (!GetFileInformationByHandleEx(listing_directory, kind, listing_block, sizeof listing_block)) {
        DWORD error = GetLastError();  // a drive's root lists no "." or "..": an empty one has no first record
        return error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND ? search_ended : search_failed;
    }
    listing_record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(listing_block);
    return search_found;
}

// The first entry from the next record on whose name converts; the listing released at its end.
search_result listing_step(directory_entry& entry, FILE_INFO_BY_HANDLE_CLASS kind) {
    search_result result = next_record(kind);
    for (; result == search_found; result = next_record(FileIdBothDirectoryInfo))
        if (take_entry(entry)) return search_found;
    listing_release();
    return result;
}

// How an open to ask failed: no such entry, or one of which nothing can be told.
identity_lookup failed_lookup() {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? identity_absent : identity_unknown;
}

// Sets identity to the open file's, as its file id tells it; false when it
// cannot be told. Wine tells of a file a Linux shell redirected its index
// alone, not the rest GetFileInformationByHandle asks.
bool identity_by_file_id(HANDLE handle, file_identity& identity) {
    FILE_ID_INFO id;
    if (!GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) return false;
    uint64_t index;
    memcpy(&index, id.FileId.Identifier, sizeof index);
    return set_identity(id.VolumeSerialNumber, index, identity);
}

// Whether the run waits for another run's lock, with nothing written yet.
// The handler reads it under the guard, so the run writes nothing once an
// event has chosen to end it, and no event ends the run after the wait.
CRITICAL_SECTION waiting_guard;
bool waiting_for_lock = false;

void set_waiting_for_lock(bool waiting) {
    EnterCriticalSection(&waiting_guard);
    waiting_for_lock = waiting;
    LeaveCriticalSection(&waiting_guard);
}

// Any event while the run waits for the lock ends it at once, as Ctrl-C
// ends a program. Otherwise Ctrl-C and Ctrl-Break are passed over; a console
// close, log-off or shut-down waits here until the run's own ExitProcess ends
// this thread with the run's status (the system's end comes only after its
// timeout).
BOOL WINAPI hold_control_event(DWORD event) {
    EnterCriticalSection(&waiting_guard);
    if (waiting_for_lock) ExitProcess(STATUS_CONTROL_C_EXIT);
    LeaveCriticalSection(&waiting_guard);
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(INFINITE);
    return TRUE;
}

// The run's lock: one byte far past any real content, so that the running
// host's reads of the world file never meet it.
const DWORD lock_offset_high = 0x7FFFFFFF;

// A second handle of the locked world file, kept until the program ends: the
// lock and the open without delete sharing, which refuses a rename over the
// world file or its deletion, outlast the run's own close of its handle.
HANDLE lock_holder = INVALID_HANDLE_VALUE;

bool keep_lock_holder(HANDLE file) {
    HANDLE process = GetCurrentProcess();
    return lock_holder != INVALID_HANDLE_VALUE ||
           DuplicateHandle(process, file, process, &lock_holder, 0, FALSE, DUPLICATE_SAME_ACCESS);
}

// A lock the file system cannot take (ERROR_NOT_SUPPORTED, say) is
// unavailable, as is any failure but another holder.
lock_result lock_world_file(file_ref world, bool wait) {
    OVERLAPPED at = {};
    at.OffsetHigh = lock_offset_high;
    DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (LockFileEx(handle_of(world), flags, 0, 1, 0, &at))
        return keep_lock_holder(handle_of(world)) ? lock_taken : lock_unavailable;
    return !wait && GetLastError() == ERROR_LOCK_VIOLATION ? lock_busy : lock_unavailable;
}

}  // namespace

const bool slash_options_taken = true;
const bool unknown_arguments_refused = true;

void run_begins() {
    InitializeCriticalSection(&waiting_guard);
    SetConsoleCtrlHandler(hold_control_event, TRUE);
}

lock_result take_run_lock(file_ref world) {
    return lock_world_file(world, false);
}

void wait_for_run_lock(file_ref world) {
    output_flush();
    set_waiting_for_lock(true);
    lock_world_file(world, true);
    set_waiting_for_lock(false);
}

file_ref file_open_to_read(const char* name, file_identity& identity) {
    // A link to an ordinary file is fine. Writers are let in, and readers
    // stay welcome: the running host may hold the world file open.
    file_ref file = open_ordinary(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0, 0,
                                  identity);
    if (is_open(file)) note_stored_spelling(name);
    return file;
}

file_ref file_open_to_replace(const char* name, file_identity& identity) {
    // Opened without following a reparse point; a read-only file refuses the
    // write access. An existing file keeps its stored name.
    char spelling[name_size];
    if (!spelling_to_create(name, spelling, sizeof spelling)) return file_refused;
    return open_ordinary(spelling, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT,
                         not_writable, identity);
}

bool file_rewrite(file_ref file, const void* data, unsigned count) {
    LARGE_INTEGER start = {};
    return SetFilePointerEx(handle_of(file), start, nullptr, FILE_BEGIN) && SetEndOfFile(handle_of(file)) &&
           file_write_at(file, 0, data, count);
}

file_ref file_open_to_update(const char* name, file_identity& identity) {
    return open_ordinary(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, not_writable, identity);
}

// Read access with the sharing, reparse-point rule and refused attributes
// of the opens that write.
file_ref file_open_to_compare(const char* name, file_identity& identity, bool to_replace) {
    char spelling[name_size];
    if (to_replace && !spelling_to_create(name, spelling, sizeof spelling)) return file_refused;
    const char* opened = to_replace ? spelling : name;
    file_ref file = open_ordinary(opened, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                  not_writable, identity);
    // An entry of the name that is no file (a directory): the run cannot create one there.
    if (to_replace && file == file_absent && GetFileAttributesA(opened) != INVALID_FILE_ATTRIBUTES)
        return file_refused;
    return file;
}

bool file_read_some(file_ref file, void* buffer, unsigned count, unsigned& got) {
    DWORD n = 0;
    bool read = ReadFile(handle_of(file), buffer, count, &n, nullptr);
    got = n;
    return read;
}

bool file_write_at(file_ref file, uint32_t offset, const void* data, unsigned count) {
    // Windows fills a gap past the end with zero bytes.
    const char* next = static_cast<const char*>(data);
    while (count > 0) {
        OVERLAPPED at = {};
        at.Offset = offset;
        DWORD n = 0;
        if (!WriteFile(handle_of(file), next, count, &n, &at) || n == 0) return false;
        next += n;
        offset += n;
        count -= n;
    }
    return true;
}

bool file_close(file_ref file) {
    return CloseHandle(handle_of(file)) != 0;
}

search_result listing_first(directory_entry& entry) {
    listing_directory = CreateFileA(".", FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (listing_directory == INVALID_HANDLE_VALUE) return search_failed;
    return listing_step(entry, FileIdBothDirectoryRestartInfo);
}

search_result listing_next(directory_entry& entry) {
    return listing_step(entry, FileIdBothDirectoryInfo);
}

void listing_release() {
    CloseHandle(listing_directory);
    listing_directory = INVALID_HANDLE_VALUE;
    listing_record = nullptr;
}

// The file that name gives through its links, as GetFileInformationByHandle tells it.
identity_lookup identity_through_links(const char* name, file_identity& identity) {
    HANDLE handle = open_to_ask(name, 0);
    if (handle == INVALID_HANDLE_VALUE) return failed_lookup();
    bool told = identity_by_handle(handle, identity);
    CloseHandle(handle);
    return told ? identity_found : identity_unknown;
}

// The entry itself is asked first: one that is no reparse point is the file
// on the directory's volume, told as a file opened there is, or by the
// listing's record when it is the entry the listing has just given and the
// record has an index (Wine gives none of a Linux link's file on another file
// system) that no file told elsewhere has. A link is asked again through, for
// the file it gives, on whatever volume.
identity_lookup identity_of(const char* name, file_identity& identity) {
    bool listed = listing_record != nullptr && strcmp(name, search_name) == 0 && listing_record->FileId.QuadPart != 0 &&
                  !told_elsewhere_with(static_cast<uint64_t>(listing_record->FileId.QuadPart));
    if (listed && (listing_record->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && know_directory_volume()) {
        identity = {true, directory_volume.serial, static_cast<uint64_t>(listing_record->FileId.QuadPart)};
        return identity_found;
    }
    HANDLE entry = open_to_ask(name, FILE_FLAG_OPEN_REPARSE_POINT);
    if (entry == INVALID_HANDLE_VALUE) return failed_lookup();
    DWORD attributes = 0;
    bool told = describe(entry, true, attributes, identity);
    CloseHandle(entry);
    if (told && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return identity_through_links(name, identity);
    return told ? identity_found : identity_unknown;
}

bool directory_identity(file_identity& identity) {
    return identity_through_links(".", identity) == identity_found;
}

// Windows' own line end, on the console and in a redirected file alike.
const char line_end[] = "\r\n";

stream_kind standard_output_kind(file_identity& identity) {
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR: return stream_terminal;
    // A disk file of which nothing can be told is written, as a pipe is.
    case FILE_TYPE_DISK:
        return identity_by_handle(handle, identity) || identity_by_file_id(handle, identity) ? stream_ordinary_file
                                                                                            : stream_other;
    default: return stream_other;
    }
}

size_t standard_stream_write(bool to_error, const char* data, size_t count) {
    DWORD written = 0;
    DWORD asked = count > 1u << 30 ? 1u << 30 : static_cast<DWORD>(count);
    HANDLE stream = GetStdHandle(to_error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    return WriteFile(stream, data, asked, &written, nullptr) ? written : 0;
}

void exit_with(int status) {
    output_flush();
    ExitProcess(static_cast<UINT>(status));
}
