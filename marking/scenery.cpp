// The marking pass: the set marker stamped at offset 1 of every scenery file.
#include "marking/marking.h"
#include "marking/report.h"

// "???-qvn?.bgl", escaped so that no language mode reads "??-" as a trigraph.
constexpr dos_pattern scenery_pattern = "?\?\?-qvn?.bgl";

namespace {

const unsigned skip_index = 7;  // the eighth character of the found name
const char skip_character = '3';
const uint32_t stamp_offset = 1;

// Reads the byte the run would stamp and closes the file; says whether the
// run would stamp it. False when the file could not be read.
bool compare_stamp(file_ref file, const char* name, const marking_mode& mode, run_account& account) {
    unsigned char head[stamp_offset + 1];
    unsigned got = 0;
    bool read = file_read(file, head, sizeof head, got);
    file_close(file);
    if (!read) {
        print_line(unable_to_read, name);
        return false;
    }
    ++account.scenery_files;
    bool holds_stamp = got > stamp_offset;
    account.patched += holds_stamp && head[stamp_offset] == patch_mode.set_marker;
    if (holds_stamp && head[stamp_offset] == mode.set_marker) {
        print_line(mode.stamped_format, name);
        return true;
    }
    account.would_change = true;
    print_line(mode.would_stamp_format, name);
    number_text digits;
    if (holds_stamp)
        print_line(offset_1_holds, decimal(head[stamp_offset], digits));
    else
        print_line(ends_before_offset_1, "");
    return true;
}

// Says, when checking, that the run passes over name, and why.
void say_passed_over(const char* name, const char* reason, const run_account& account) {
    if (!account.checking) return;
    print_line(passed_over_format, name);
    print_line(reason, "");
}

bool stamp(const found_name& found, const marking_mode& mode, const run_files& files, run_account& account) {
    if (found.text[skip_index] == skip_character) {
        say_passed_over(found.text, eighth_character_3, account);
        return true;
    }
    file_identity identity = {};
    file_ref file = account.checking ? file_open_to_compare(found.text, identity, false)
                                     : file_open_to_update(found.text, identity);
    if (is_open(file) && (same_file(identity, files.world) || same_file(identity, files.set_file))) {
        file_close(file);  // a second name for a file the run has read or written
        say_passed_over(found.text, not_writable, account);
        return true;
    }
    if (file == file_absent) return true;  // gone since the search: passed over without a word
    if (file == file_refused) {
        say_passed_over(found.text, not_writable, account);
        return true;
    }
    if (file == file_failed) {
        print_line(unable_to_open, found.text);
        return false;
    }
    stop_output_into(files, identity);
    if (account.checking) return compare_stamp(file, found.text, mode, account);
    print_line(mode.progress_format, found.text);
    bool written = file_write_at(file, stamp_offset, &mode.set_marker, 1);
    if (!file_close(file) || !written) {
        print_line(unable_to_write, found.text);
        return false;
    }
    return true;
}

}  // namespace

bool mark_scenery_files(const marking_mode& mode, const run_files& files, run_account& account) {
    bool intact = true;
    found_name found;
    search_result result = search_first(&scenery_pattern, found);
    for (; result == search_found; result = search_next(found)) intact = stamp(found, mode, files, account) && intact;
    if (result == search_failed) {
        print_line(unable_to_read, directory_message_name);
        return false;
    }
    return intact;
}
