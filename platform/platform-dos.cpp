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
bool write_here(file_ref file, const void* data, unsigned count) {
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

// Whether output goes out: output_stop ends it, which a run asks for when
// output_named_by finds standard output under a refused name. Set at load, so that the help, which no run precedes,
// goes out too.
bool output_goes_out = true;

// Moves standard output's position from origin by distance; the position it
// moved to.
uint32_t move_output(seek_origin origin, uint32_t distance) {
    dos_registers registers = {static_cast<dos_word>(call(move_file_pointer, origin)), standard_output,
                               static_cast<dos_word>(distance >> 16), static_cast<dos_word>(distance & 0xFFFF)};
    dos_call(registers);
    return static_cast<uint32_t>(registers.dx & 0xFFFF) << 16 | (registers.ax & 0xFFFF);
}

// Standard output's size, its position put back. Asked only where it is
// needed: DOSBox's image driver, sought to the end of a file that fills its
// last cluster, drops the writes after a seek back.
uint32_t output_size() {
    uint32_t position = move_output(from_current, 0), size = move_output(from_end, 0);
    move_output(from_start, position);
    return size;
}

const char every_name[] = "*.*";

// Whether standard output is a file of the current directory under a name
// that one of patterns matches. DOS tells no identity of a handle's file, and
// DOSBox 0.74 cannot name one on a disk image (asked for the handle's system
// file table entry, int 2Fh AX=1216h, it ends with a segmentation fault); so
// the file is told by what every DOS gives of a handle and of a directory
// entry alike: its date and time, and its size. Not its drive: one folder
// may be mounted under two letters (PATCH >> D:\SCENERY\WORLD.VIS run in
// C:\SCENERY). A device, or a file of another date, time or size than each
// such entry, is not one.
bool output_named_by_run(const dos_pattern* const patterns[]) {
    dos_registers information = {static_cast<dos_word>(call(device_control, get_device_info)), standard_output, 0, 0};
    if (dos_call(information) || (information.dx & device_bit)) return false;
    dos_registers stamp = {static_cast<dos_word>(call(file_date_time, get_date_time)), standard_output, 0, 0};
    if (dos_call(stamp)) return false;
    const find_entry& entry = default_transfer_area;
    for (uintptr_t ax = call(find_first_file); int21(ax, 0, every_file, address_of(every_name)) >= 0;
         ax = call(find_next_file))
        if (entry.time == (stamp.cx & 0xFFFF) && entry.date == (stamp.dx & 0xFFFF) &&
            dos_name_matches_any(patterns, entry.name) && entry.size == output_size())
            return true;
    return false;
}

// The pattern of the search under way, kept for its next steps.
__attribute__((section(".noinit"))) const dos_pattern* search_pattern;

// Takes a step of the search with find first or find next (which reads
// neither cx nor dx) until an entry that a search for ordinary files
// promises, or how the search ended: no such file is its end, any other
// error a failure. DOSBox-X's find next returns hidden and system files too,
// and with long names on matches the pattern against them: such entries are
// passed over. A read-only file is found, and refused by the open.
search_result take_entry(uintptr_t ax, found_name& found) {
    for (;; ax = call(find_next_file)) {
        long result = int21(ax, 0, ordinary_files, address_of(search_pattern->text));
        if (result == -file_not_found || result == -no_more_files) return search_ended;
        if (result < 0) return search_failed;
        if (dos_name_matches(*search_pattern, default_transfer_area.name) &&
            (default_transfer_area.attribute & (hidden | system | volume_label | directory)) == 0)
            break;
    }
    found.text = default_transfer_area.name;
    return search_found;
}

// What a call on a file gave, as an open reports it: the ax of a call that
// succeeded; error 2 or 3 as no such file, 5 as a refusal.
file_ref file_result(long result) {
    if (result >= 0) return result;
    uint8_t error = static_cast<uint8_t>(-result);
    if (error == file_not_found || error == path_not_found) return file_absent;
    return error == access_denied ? file_refused : file_failed;
}

file_ref open_file_as(uintptr_t ax, const char* name) {
    return file_result(int21(ax, 0, 0, address_of(name)));  // cx = 0: a new file gets no attributes
}

// The set file's attributes, asked before anything is opened: a read-only
// file or a directory of the name is refused, as the DOSBoxes delete a
// read-only file and answer the delete of a directory as if there were no
// file (a create then writes a second entry of the name beside it). 0 when
// the file is there to be replaced, else why not (file_absent: not there).
file_ref set_file_refusal(const char* name) {
    dos_registers attributes = {static_cast<dos_word>(call(file_attributes, get_attributes)), 0, 0,
                                static_cast<dos_word>(address_of(name))};
    return dos_call(attributes)                        ? file_result(-static_cast<long>(attributes.ax & 0xFF))
           : attributes.cx & (read_only | directory) ? file_refused
                                                     : 0;
}

// The file the search just found refuses a write when it is read-only, as
// DOS refuses it: the DOSBoxes open it all the same.
bool found_read_only() {
    return default_transfer_area.attribute & read_only;
}

}  // namespace

// DOS holds one name per file and cannot tell a file's identity: the opens
// leave it unknown.
const bool slash_options_taken = true;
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
    // the old chain), and a deleted file frees them. One that is not there
    // (error 2 or 3) is only made. DOS holds one name per file, so nothing
    // here can be the world file, and the set file is emptied already.
    file_ref found = set_file_refusal(name);
    if (found == 0) found = open_file_as(call(delete_file), name);
    return found == file_absent || is_open(found) ? open_file_as(call(create_file), name) : found;
}

bool file_rewrite(file_ref file, const void* data, unsigned count) {
    // The file was made anew: its first byte takes a cluster. A write of no
    // bytes cuts it where it is, at 0.
    return (count == 0 || cluster_free()) && write_here(file, data, count);
}

file_ref file_open_to_update(const char* name, file_identity&) {
    return found_read_only() ? file_refused : open_file_as(call(open_file, access_read_write), name);
}

// Opened to read: no create, write or delete call.
file_ref file_open_to_compare(const char* name, file_identity&, bool to_replace) {
    file_ref refusal = to_replace ? set_file_refusal(name) : found_read_only() ? file_refused : 0;
    return refusal != 0 ? refusal : open_file_as(call(open_file, access_read), name);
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

search_result search_first(const dos_pattern* pattern, found_name& found) {
    search_pattern = pattern;
    return take_entry(call(find_first_file), found);
}

search_result search_next(found_name& found) {
    return take_entry(call(find_next_file), found);
}

// DOS tells no identity: output_named_by_run tells the file apart instead.
bool output_named_by(const dos_pattern* const patterns[], file_identity&) {
    return output_named_by_run(patterns);
}

void output_stop() {
    output_goes_out = false;
}

// DOS writes output as it is given and keeps no account of a failed write.
bool output_flush() {
    return true;
}

void output(const char* text, unsigned length) {
    // Text-mode standard output: a line feed goes out as CR LF.
    if (!output_goes_out) return;
    bool line_feed = length == 1 && *text == '\n';
    write_here(standard_output, line_feed ? "\r\n" : text, line_feed ? 2 : length);
}

void exit_with(int status) {
    // DOSBox's image driver writes a handle's sector buffer back when it
    // closes, and DOS closes standard output's handle, the shell's too, when
    // the program ends: a seek by nothing reads the sector again, so what the
    // run wrote there (a stamp, the set file) is not put back as it was.
    if (!output_goes_out) move_output(from_current, 0);
    int21(call(exit_program) | static_cast<unsigned>(status), 0, 0, 0);  // every status is below 256
    __builtin_unreachable();
}
