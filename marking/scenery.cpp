// The marking pass: the set marker stamped at offset 1 of every scenery file.
#include "marking/marking.h"
#include "marking/report.h"

// "???-qvn?.bgl", escaped so that no language mode reads "??-" as a trigraph.
const char scenery_pattern[] = "?\?\?-qvn?.bgl";

namespace {

const unsigned skip_index = 7;  // the eighth character of the found name
const char skip_character = '3';
const uint32_t stamp_offset = 1;

bool stamp(const found_name& found, const marking_mode& mode, const run_files& files) {
    file_identity identity = {};
    file_ref file = file_open_to_update(found.text, identity);
    if (is_open(file) && (same_file(identity, files.world) || same_file(identity, files.set_file))) {
        file_close(file);  // a second name for a file the run has read or written
        return true;
    }
    if (file == file_absent || file == file_refused) return true;  // passed over without a word
    if (file == file_failed) {
        print_line(unable_to_open, found.text);
        return false;
    }
    stop_output_into(files, identity);
    print_line(mode.progress_format, found.text);
    bool written = file_write_at(file, stamp_offset, &mode.set_marker, 1);
    if (!file_close(file) || !written) {
        print_line(unable_to_write, found.text);
        return false;
    }
    return true;
}

}  // namespace

bool mark_scenery_files(const marking_mode& mode, const run_files& files) {
    bool intact = true;
    found_name found;
    search_result result = search_first(scenery_pattern, found);
    for (; result == search_found; result = search_next(found)) {
        if (found.text[skip_index] == skip_character) continue;
        intact = stamp(found, mode, files) && intact;
    }
    if (result == search_failed) {
        print_line(unable_to_read, directory_message_name);
        return false;
    }
    return intact;
}
