// The services on DOS, in real mode: every one is an int 21h call through
// dos_call (dos-call.cpp). Tests compile this file for the host and link a
// fake DOS in place of dos_call.
#include "platform/dos-call.h"
#include "platform/platform.h"

namespace {

enum dos_function : uint8_t {
    create_file = 0x3C,
    open_file = 0x3D,
    close_file = 0x3E,
    read_file = 0x3F,
    write_file = 0x40,
    seek_file = 0x42,
    exit_program = 0x4C,
    find_first_file = 0x4E,
    find_next_file = 0x4F,
};
enum open_access : uint8_t { access_read = 0, access_read_write = 2 };
enum seek_origin : uint8_t { from_start = 0, from_end = 2 };
enum dos_error : uint8_t { file_not_found = 2, path_not_found = 3, access_denied = 5, no_more_files = 18 };
const file_ref standard_output = 1;
const dos_word ordinary_files = 0;  // search attribute: no hidden, system, label or directory

uintptr_t address_of(const void* data) {
    return reinterpret_cast<uintptr_t>(data);
}

// One int 21h call with ax (the function in ah), bx, cx and dx; returns the
// ax that DOS gives back, or, when it reports a failure, its error code
// negated.
long dos(uintptr_t ax, uintptr_t bx, uintptr_t cx, uintptr_t dx) {
    dos_registers registers = {static_cast<dos_word>(ax), static_cast<dos_word>(bx), static_cast<dos_word>(cx),
                               static_cast<dos_word>(dx)};
    return dos_call(registers) ? -static_cast<long>(registers.ax & 0xFFFF) : static_cast<long>(registers.ax);
}

uintptr_t function(dos_function number, uint8_t al = 0) {
    return static_cast<uintptr_t>(number) << 8 | al;
}

// Writes count bytes at the current position; true only when all were.
bool write_here(file_ref file, const void* data, unsigned count) {
    return dos(function(write_file), file, count, address_of(data)) == static_cast<long>(count);
}

// Moves to offset from origin; false on failure, else true with the new
// position in position.
bool seek(file_ref file, seek_origin origin, uint32_t offset, uint32_t& position) {
    dos_registers registers = {static_cast<dos_word>(function(seek_file, origin)), static_cast<dos_word>(file),
                               static_cast<dos_word>(offset >> 16), static_cast<dos_word>(offset & 0xFFFF)};
    if (dos_call(registers)) return false;
    position = static_cast<uint32_t>(registers.dx & 0xFFFF) << 16 | (registers.ax & 0xFFFF);
    return true;
}

// A found entry, or how the search ended: no such file is its end, any
// other error a failure.
search_result take_entry(long result, found_name& found) {
    if (result == -file_not_found || result == -no_more_files) return search_ended;
    if (result < 0) return search_failed;
    found.text = default_transfer_area.name;
    return search_found;
}

file_ref open_file_as(uintptr_t call, const char* name) {
    long result = dos(call, 0, 0, address_of(name));  // cx = 0: a new file gets no attributes
    if (result >= 0) return result;
    uint8_t error = static_cast<uint8_t>(-result);
    if (error == file_not_found || error == path_not_found) return file_absent;
    return error == access_denied ? file_refused : file_failed;
}

}  // namespace

// DOS holds one name per file and cannot tell a file's identity: the opens
// leave it unknown.
const bool identities_told = false;

// DOS has no signals to hold and gives every program its standard streams.
void run_begins() {}

// DOS runs one program at a time: there is no other run to hold off.
lock_result file_lock(file_ref, bool) {
    return lock_taken;
}

file_ref file_open_to_read(const char* name, file_identity&) {
    return open_file_as(function(open_file, access_read), name);
}

file_ref file_open_to_replace(const char* name, file_identity&) {
    return open_file_as(function(create_file), name);
}

bool file_rewrite(file_ref file, const void* data, unsigned count) {
    return file_write_at(file, 0, data, count);
}

file_ref file_open_to_update(const char* name, file_identity&) {
    return open_file_as(function(open_file, access_read_write), name);
}

bool file_read(file_ref file, void* buffer, unsigned count, unsigned& got) {
    // One request: DOS delivers less than count only at the end of the file.
    long result = dos(function(read_file), file, count, address_of(buffer));
    got = result < 0 ? 0 : static_cast<unsigned>(result);
    return result >= 0;
}

bool file_write_at(file_ref file, uint32_t offset, const void* data, unsigned count) {
    // A write of no bytes would cut the file at the position, and DOS leaves
    // whatever the disk held in a gap left by a seek past the end: fill it.
    if (count == 0) return true;
    const uint8_t zero = 0;
    uint32_t size, position;
    if (!seek(file, from_end, 0, size)) return false;  // the gap, if any, is unknown
    for (; size < offset; ++size)
        if (!write_here(file, &zero, 1)) return false;
    return seek(file, from_start, offset, position) && write_here(file, data, count);
}

bool file_close(file_ref file) {
    return dos(function(close_file), file, 0, 0) >= 0;
}

search_result search_first(const char* pattern, found_name& found) {
    return take_entry(dos(function(find_first_file), 0, ordinary_files, address_of(pattern)), found);
}

search_result search_next(found_name& found) {
    return take_entry(dos(function(find_next_file), 0, 0, 0), found);
}

void output_identity(file_identity&) {}

void output_stop() {}

void output(const char* text, unsigned length) {
    // Text-mode standard output: each line feed goes out as CR LF.
    for (; length > 0; --length, ++text) {
        bool line_feed = *text == '\n';
        write_here(standard_output, line_feed ? "\r\n" : text, line_feed ? 2 : 1);
    }
}

void exit_with(int status) {
    dos(function(exit_program, static_cast<uint8_t>(status)), 0, 0, 0);
    __builtin_unreachable();
}
