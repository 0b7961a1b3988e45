// The services on Windows. The directory is enumerated here and names kept
// by DOS's rule: FindFirstFile's own wildcards are not DOS's. Only ordinary
// files are visited, as DOS's search attribute 0 means, and nothing is
// written through a reparse point (a link or junction).
#include <windows.h>

#include <cstring>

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

// Keeps the open file only when it is an ordinary file on disk.
file_ref keep_if_ordinary(HANDLE handle, DWORD refused_attributes) {
    if (handle == INVALID_HANDLE_VALUE) return no_file;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & refused_attributes) != 0) {
        CloseHandle(handle);
        return no_file;
    }
    return reinterpret_cast<file_ref>(handle);
}

HANDLE open_handle(const char* name, DWORD access, DWORD disposition, DWORD flags) {
    return CreateFileA(name, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

file_ref open_set_file(const char* name) {
    // Opened without following a reparse point, and emptied only once known
    // to be an ordinary file; a read-only file refuses the write access.
    file_ref file = keep_if_ordinary(
        open_handle(name, GENERIC_WRITE, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT), not_writable);
    if (file != no_file && !SetEndOfFile(handle_of(file))) {
        CloseHandle(handle_of(file));
        return no_file;
    }
    return file;
}

WIN32_FIND_DATAA search_entry;
HANDLE search_handle = INVALID_HANDLE_VALUE;
const char* search_pattern = nullptr;

// The current entry when it is an ordinary file that the pattern accepts.
bool take_entry(found_name& found) {
    const char* name = search_entry.cFileName;
    if ((search_entry.dwFileAttributes & not_ordinary) != 0 || !dos_name_matches(search_pattern, name) ||
        std::strlen(name) >= sizeof found.text)
        return false;
    std::strcpy(found.text, name);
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

file_ref file_open(const char* name, file_mode mode) {
    switch (mode) {
    case open_to_read:  // a link to an ordinary file is fine
        return keep_if_ordinary(open_handle(name, GENERIC_READ, OPEN_EXISTING, 0), FILE_ATTRIBUTE_DIRECTORY);
    case open_to_create: return open_set_file(name);
    case open_to_update:
        return keep_if_ordinary(
            open_handle(name, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT),
            not_writable);
    }
    return no_file;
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

bool search_first(const char* pattern, found_name& found) {
    search_pattern = pattern;
    search_handle = FindFirstFileA("*", &search_entry);
    if (search_handle == INVALID_HANDLE_VALUE) return false;
    return take_entry(found) || search_next(found);
}

bool search_next(found_name& found) {
    while (FindNextFileA(search_handle, &search_entry))
        if (take_entry(found)) return true;
    FindClose(search_handle);
    search_handle = INVALID_HANDLE_VALUE;
    return false;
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
