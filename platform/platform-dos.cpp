// The services on DOS, in real mode: every one is an int 21h call through
// dos_call (dos-call.cpp). Tests compile this file for the host and link a
// fake DOS in place of dos_call.
#include "platform/dos-call.h"
#include "platform/dos-numbers.h"
#include "platform/platform.h"

namespace {

using namespace dos;

// The name the set file was opened by, for file_rewrite. It is set before
// it is read, so it lies past the image, where nothing clears it.
__attribute__((section(".noinit"))) const char* replaced_name;

uintptr_t address_of(const void* data) {
    return reinterpret_cast<uintptr_t>(data);
}

// One int 21h call with ax (the function in ah), bx, cx and dx; returns the
// ax that DOS gives back, or, when it reports a failure, its error code
// negated.
long int21(uintptr_t ax, uintptr_t bx, uintptr_t cx, uintptr_t dx) {
    dos_registers registers = {static_cast<dos_word>(ax), static_cast<dos_word>(bx), static_cast<dos_word>(cx),
                               static_cast<dos_word>(dx)};
    return dos_call(registers) ? -static_cast<long>(registers.ax & 0xFFFF) : static_cast<long>(registers.ax);
}

uintptr_t call(function number, uint8_t al = 0) {
    return static_cast<uintptr_t>(number) << 8 | al;
}

// Writes count bytes at the current position; true only when all were.
bool write_here(file_ref file, const void* data, unsigned count) {
    return int21(call(write_file), file, count, address_of(data)) == static_cast<long>(count);
}

// Moves to offset from origin; false on failure, else true with the new
// position in position.
bool seek(file_ref file, seek_origin origin, uint32_t offset, uint32_t& position) {
    dos_registers registers = {static_cast<dos_word>(call(seek_file, origin)), static_cast<dos_word>(file),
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

file_ref open_file_as(uintptr_t ax, const char* name) {
    long result = int21(ax, 0, 0, address_of(name));  // cx = 0: a new file gets no attributes
    if (result >= 0) return result;
    uint8_t error = static_cast<uint8_t>(-result);
    if (error == file_not_found || error == path_not_found) return file_absent;
    return error == access_denied ? file_refused : file_failed;
}

}  // namespace

// DOS holds one name per file and cannot tell a file's identity: the opens
// leave it unknown.
const bool identities_told = false;

// DOS gives every program its standard streams. From here on Ctrl-C and
// Ctrl-Break leave the run whole; DOS puts its own handler back when the
// program ends.
void run_begins() {
    int21(call(set_vector, ctrl_c_vector), 0, 0, address_of(ignore_ctrl_c));
}

// DOS runs one program at a time: there is no other run to hold off.
lock_result file_lock(file_ref, bool) {
    return lock_taken;
}

file_ref file_open_to_read(const char* name, file_identity&) {
    return open_file_as(call(open_file, access_read), name);
}

file_ref file_open_to_replace(const char* name, file_identity&) {
    // Opened to write, or created when absent, so that one that will not be
    // written (read-only: error 5) is refused before anything changes;
    // file_rewrite makes it anew.
    replaced_name = name;
    file_ref file = open_file_as(call(open_file, access_write), name);
    return file == file_absent ? open_file_as(call(create_file), name) : file;
}

bool file_rewrite(file_ref file, const void* data, unsigned count) {
    // Made anew: DOSBox's image driver cuts nothing at a write of no bytes,
    // and loses the old clusters of a file created over (it keeps the old
    // chain); a file deleted first frees them. DOS gives the lowest free
    // handle, which is the one just closed, so the file keeps its number.
    return file_close(file) && int21(call(delete_file), 0, 0, address_of(replaced_name)) >= 0 &&
           int21(call(create_file), 0, 0, address_of(replaced_name)) == file &&
           (count == 0 || write_here(file, data, count));  // a write of no bytes would cut the file
}

file_ref file_open_to_update(const char* name, file_identity&) {
    return open_file_as(call(open_file, access_read_write), name);
}

bool file_read(file_ref file, void* buffer, unsigned count, unsigned& got) {
    // A redirector or device may deliver fewer bytes than asked before the
    // end: ask again until DOS answers 0, at the end or once got is count.
    long result;
    got = 0;
    while ((result = int21(call(read_file), file, count - got, address_of(static_cast<char*>(buffer) + got))) > 0)
        got += static_cast<unsigned>(result);
    return result == 0;
}

bool file_write_at(file_ref file, uint32_t offset, const void* data, unsigned count) {
    // A write of no bytes would cut the file at the position, and DOS leaves
    // whatever the disk held in a gap left by a seek past the end: fill it.
    // The end is found by reading the byte before offset (one byte: all of
    // it or the end), not by a seek to the end, since DOSBox's image driver
    // drops the next write after a seek to the end of a file that fills its
    // last cluster. Where that byte is there, the write follows it. Offset
    // is at least 1: the stamp's (file_rewrite writes whole files).
    if (count == 0) return true;
    const uint8_t zero = 0;
    uint8_t before;
    uint32_t position;
    if (!seek(file, from_start, offset - 1, position)) return false;
    long got = int21(call(read_file), file, 1, address_of(&before));
    if (got < 0) return false;
    if (got == 0) {
        if (!seek(file, from_end, 0, position)) return false;
        for (; position < offset; ++position)
            if (!write_here(file, &zero, 1)) return false;
    }
    return write_here(file, data, count);
}

bool file_close(file_ref file) {
    return int21(call(close_file), file, 0, 0) >= 0;
}

search_result search_first(const char* pattern, found_name& found) {
    return take_entry(int21(call(find_first_file), 0, ordinary_files, address_of(pattern)), found);
}

search_result search_next(found_name& found) {
    return take_entry(int21(call(find_next_file), 0, 0, 0), found);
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
    int21(call(exit_program, static_cast<uint8_t>(status)), 0, 0, 0);
    __builtin_unreachable();
}
