// The services on DOS, in real mode: every one is an int 21h call through
// dos_call (dos-call.cpp). Tests compile this file for the host and link a
// fake DOS in place of dos_call.
#include "platform/dos-call.h"
#include "platform/dos-numbers.h"
#include "platform/platform.h"

namespace {

using namespace dos;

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
__attribute__((noinline)) bool write_here(file_ref file, const void* data, unsigned count) {
    return int21(call(write_file), file, count, address_of(data)) == static_cast<long>(count);
}

// Whether the current drive has a free cluster. DOSBox 0.74's image driver,
// asked for the first byte of an empty file when none is free, writes it
// over a root directory sector and reports it written.
bool cluster_free() {
    dos_registers registers = {static_cast<dos_word>(call(get_free_space)), 0, 0, 0};  // dl 0: the current drive
    dos_call(registers);
    return registers.bx != 0;
}

// The pattern of the search under way, kept for its next steps.
__attribute__((section(".noinit"))) const char* search_pattern;

// Takes a step of the search with find first or find next (which reads
// neither cx nor dx) until an entry that a search for ordinary files
// promises, or how the search ended: no such file is its end, any other error
// a failure. DOSBox-X's find next returns hidden and system files too, and
// with long names on matches the pattern against them: such entries are
// passed over.
search_result take_entry(uintptr_t ax, found_name& found) {
    for (;; ax = call(find_next_file)) {
        long result = int21(ax, 0, ordinary_files, address_of(search_pattern));
        if (result == -file_not_found || result == -no_more_files) return search_ended;
        if (result < 0) return search_failed;
        if (dos_name_matches(search_pattern, default_transfer_area.name) &&
            (default_transfer_area.attribute & (hidden | system | volume_label | directory)) == 0)
            break;
    }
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
const bool slash_asks_for_help = true;
const bool unknown_arguments_refused = false;

// The startup hands main nothing: the command line is the tail below.
void take_arguments(int, char**) {}

// The command tail in the PSP, which the first find overwrites: the run reads
// it first. DOS ends the tail with a CR, which stops both scans. Blanks and
// tabs part words, as the shell takes them; a tail of them gives an empty
// word, which asks for the run as no tail does.
bool next_argument(const char*& argument) {
    if (command_tail.length == 0) return false;
    command_tail.length = 0;  // taken: DOS's one argument
    char* next = command_tail.text;
    while (*next == ' ' || *next == '\t') ++next;
    argument = next;
    while (*next > ' ') ++next;
    *next = '\0';
    return true;
}

// DOS gives every program its standard streams. From here on Ctrl-C and
// Ctrl-Break leave the run whole; DOS puts its own handler back when the
// program ends.
void run_begins() {
    int21(call(set_vector, ctrl_c_vector), 0, 0, address_of(ignore_ctrl_c));
}

// DOS runs one program at a time: there is no other run to hold off.
lock_result take_run_lock(file_ref) {
    return lock_taken;
}

void wait_for_run_lock(file_ref) {}

file_ref file_open_to_read(const char* name, file_identity&) {
    return open_file_as(call(open_file, access_read), name);
}

file_ref file_open_to_replace(const char* name, file_identity&) {
    // Deleted, then made anew: DOSBox's image driver cuts nothing at a write
    // of no bytes and loses the old clusters of a file created over (it keeps
    // the old chain), and a deleted file frees them. Opened first, since a
    // directory of the name refuses the open (error 5), while DOSBox answers
    // its delete as if there were no file and a create then writes a second
    // entry of the name beside it. A read-only file refuses the delete (error
    // 5), so it is left as it was; one that is not there (error 2 or 3) is
    // only made. DOS holds one name per file, so nothing here can be the world
    // file, and the set file is emptied already.
    file_ref found = open_file_as(call(open_file, access_read), name);
    if (is_open(found)) {
        file_close(found);
        found = open_file_as(call(delete_file), name);
    }
    return found == file_absent || is_open(found) ? open_file_as(call(create_file), name) : found;
}

bool file_rewrite(file_ref file, const void* data, unsigned count) {
    // The file was made anew: its first byte takes a cluster. A write of no
    // bytes cuts it where it is, at 0.
    return (count == 0 || cluster_free()) && write_here(file, data, count);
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

bool file_write_at(file_ref file, uint32_t, const void* data, unsigned count) {
    // A write of no bytes would cut the file at the position. The byte before
    // offset is read rather than the end sought, since DOSBox's image driver
    // drops the next write after a seek to the end of a file that fills its
    // last cluster. The run writes at offset 1 of a file it has just opened,
    // so that byte is read from where the open left it, the start: the read
    // leaves the position at offset, or, in an empty file, at its end, where
    // the byte of the gap goes.
    if (count == 0) return true;
    uint8_t gap = 0;  // read over where the byte is there, written where it is not
    long got = int21(call(read_file), file, 1, address_of(&gap));
    if (got == 0 && !(cluster_free() && write_here(file, &gap, 1))) return false;  // empty: a first cluster
    return got >= 0 && write_here(file, data, count);
}

bool file_close(file_ref file) {
    return int21(call(close_file), file, 0, 0) >= 0;
}

search_result search_first(const char* pattern, found_name& found) {
    search_pattern = pattern;
    return take_entry(call(find_first_file), found);
}

search_result search_next(found_name& found) {
    return take_entry(call(find_next_file), found);
}

// DOS does not tell here which file standard output is: nothing is dropped.
bool output_named_by(const char* const[], file_identity&) {
    return false;
}

void output_stop() {}

// DOS writes output as it is given and keeps no account of a failed write.
bool output_flush() {
    return true;
}

void output(const char* text, unsigned length) {
    // Text-mode standard output: a line feed goes out as CR LF.
    bool line_feed = length == 1 && *text == '\n';
    write_here(standard_output, line_feed ? "\r\n" : text, line_feed ? 2 : length);
}

void exit_with(int status) {
    int21(call(exit_program) | static_cast<unsigned>(status), 0, 0, 0);  // every status is below 256
    __builtin_unreachable();
}
