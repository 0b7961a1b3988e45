// The services on Windows. The directory is enumerated here and names kept
// by DOS's rule: FindFirstFile's own wildcards are not DOS's. Only ordinary
// files are visited, as DOS's search attribute 0 means, and nothing is
// written through a reparse point (a link or junction).
#include <windows.h>

#include "platform/platform.h"

namespace {

const DWORD not_ordinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
// Windows refuses to write a read-only file; checked here too, so that the
// rule holds where the open itself would not enforce it (Wine run as root).
const DWORD not_writable = not_ordinary | FILE_ATTRIBUTE_READONLY;

HANDLE handle_of(file_ref file) {
    return reinterpret_cast<HANDLE>(file);
}

// Why an open failed, as the run tells it apart: the file refuses (read-only,
// not permitted, gone), or something else went wrong (a sharing violation
// with the running host, say).
file_ref failure_of(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED: case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_WRITE_PROTECT:
    case ERROR_CANT_ACCESS_FILE:
        return file_refused;
    default: return file_failed;
    }
}

// Keeps the open file only when it is an ordinary file on disk, without the
// refused attributes; information is what the check found.
file_ref keep_if_ordinary(HANDLE handle, DWORD refused_attributes, BY_HANDLE_FILE_INFORMATION& information) {
    if (handle == INVALID_HANDLE_VALUE) return failure_of(GetLastError());
    file_ref file = reinterpret_cast<file_ref>(handle);
    if (GetFileType(handle) != FILE_TYPE_DISK)
        file = file_refused;
    else if (!GetFileInformationByHandle(handle, &information))
        file = file_failed;
    else if ((information.dwFileAttributes & refused_attributes) != 0)
        file = file_refused;
    if (!is_open(file)) CloseHandle(handle);
    return file;
}

file_ref keep_if_ordinary(HANDLE handle, DWORD refused_attributes) {
    BY_HANDLE_FILE_INFORMATION information;
    return keep_if_ordinary(handle, refused_attributes, information);
}

HANDLE open_handle(const char* name, DWORD access, DWORD disposition, DWORD flags) {
    return CreateFileA(name, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

// The same file: one volume, one file index.
bool same_file(const BY_HANDLE_FILE_INFORMATION& a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION other;
    return GetFileInformationByHandle(b, &other) && a.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
           a.nFileIndexHigh == other.nFileIndexHigh && a.nFileIndexLow == other.nFileIndexLow;
}

WIN32_FIND_DATAA search_entry;
HANDLE search_handle = INVALID_HANDLE_VALUE;
const char* search_pattern = nullptr;

// The current entry when it is an ordinary file that the pattern accepts.
bool take_entry(found_name& found) {
    const char* name = search_entry.cFileName;
    if ((search_entry.dwFileAttributes & not_ordinary) != 0 || !dos_name_matches(search_pattern, name)) return false;
    found.text = name;
    return true;
}

char output_buffer[1 << 16];
DWORD output_used = 0;
int output_is_console = -1;  // asked once, at the first output

void flush_output() {
    DWORD written = 0;
    const char* next = output_buffer;
    while (output_used > 0 && WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), next, output_used, &written, nullptr) &&
           written > 0) {
        next += written;
        output_used -= written;
    }
    output_used = 0;
}

void buffer_byte(char c) {
    if (output_used == sizeof output_buffer) flush_output();
    output_buffer[output_used++] = c;
}

}  // namespace

file_ref file_open_to_read(const char* name) {
    // A link to an ordinary file is fine.
    return keep_if_ordinary(open_handle(name, GENERIC_READ, OPEN_EXISTING, 0), FILE_ATTRIBUTE_DIRECTORY);
}

file_ref file_open_to_replace(const char* name, file_ref kept) {
    // Opened without following a reparse point, and emptied only once known
    // to be an ordinary file other than the kept one; a read-only file
    // refuses the write access.
    BY_HANDLE_FILE_INFORMATION information;
    file_ref file = keep_if_ordinary(open_handle(name, GENERIC_WRITE, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT),
                                     not_writable, information);
    if (is_open(file) && (same_file(information, handle_of(kept)) || !SetEndOfFile(handle_of(file)))) {
        CloseHandle(handle_of(file));
        return file_refused;
    }
    return file;
}

file_ref file_open_to_update(const char* name) {
    return keep_if_ordinary(
        open_handle(name, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT), not_writable);
}

bool file_read(file_ref file, void* buffer, unsigned count, unsigned& got) {
    // One request: an ordinary file reads short only at its end.
    DWORD n = 0;
    bool read = ReadFile(handle_of(file), buffer, count, &n, nullptr) != 0;
    got = read ? n : 0;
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

search_result search_first(const char* pattern, found_name& found) {
    search_pattern = pattern;
    search_handle = FindFirstFileA("*", &search_entry);
    if (search_handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? search_ended : search_failed;
    return take_entry(found) ? search_found : search_next(found);
}

search_result search_next(found_name& found) {
    while (FindNextFileA(search_handle, &search_entry))
        if (take_entry(found)) return search_found;
    DWORD error = GetLastError();
    FindClose(search_handle);
    search_handle = INVALID_HANDLE_VALUE;
    return error == ERROR_NO_MORE_FILES ? search_ended : search_failed;
}

void output(const char* text, unsigned length) {
    // Windows' own line end, on the console and in a redirected file alike.
    for (unsigned i = 0; i < length; ++i) {
        if (text[i] == '\n') buffer_byte('\r');
        buffer_byte(text[i]);
    }
    if (output_is_console < 0) output_is_console = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR;
    if (output_is_console) flush_output();
}

void exit_with(int status) {
    flush_output();
    ExitProcess(static_cast<UINT>(status));
}
