// The set file: the world file's first 512 bytes with the set's short name,
// title text and two set markers put in at fixed offsets.
#include "marking/marking.h"
#include "marking/report.h"

namespace {

const unsigned header_size = 512;
const unsigned short_name_offset = 36;
const char short_name[] = "QVN ";  // the name and the space after it
const unsigned title_offset = 67;
const unsigned marker_offsets[] = {324, 328};

static_assert(sizeof short_name - 1 == 4, "the short name and its space fill offsets 36 to 39");
static_assert(sizeof set_title == 83, "82 characters and the NUL, which lands at offset 149");

void put(unsigned char* header, unsigned offset, const char* text, unsigned length) {
    for (unsigned i = 0; i < length; ++i) header[offset + i] = static_cast<unsigned char>(text[i]);
}

// Compares the set file with header, which the run would write as its first
// length bytes, and closes it; says how they differ. False when it could not
// be read.
bool compare_set_file(file_ref set_file, const unsigned char* header, unsigned length, run_account& account) {
    unsigned char found[header_size + 1];  // one byte more: a longer file is another file
    unsigned found_length = 0;
    if (is_open(set_file)) {
        bool read = file_read(set_file, found, sizeof found, found_length);
        file_close(set_file);
        if (!read) {
            print_line(unable_to_read, set_message_name);
            return false;
        }
    }
    // The first offset where the two differ, or one ends.
    unsigned offset = 0;
    while (offset < length && offset < found_length && found[offset] == header[offset]) ++offset;
    if (is_open(set_file) && found_length == length && offset == length) return true;
    account.would_change = true;
    print_line(would_write_format, set_message_name);
    number_text digits;
    print_line(is_open(set_file) ? differs_at : there_is_none, decimal(offset, digits));
    return true;
}

}  // namespace

bool build_set_file(file_ref world, file_ref set_file, unsigned char set_marker, run_account& account) {
    unsigned char header[header_size];
    unsigned read_length = 0;
    bool intact = file_read(world, header, header_size, read_length);
    if (!intact) print_line(unable_to_read, world_message_name);

    put(header, short_name_offset, short_name, sizeof short_name - 1);
    put(header, title_offset, set_title, sizeof set_title);
    for (unsigned offset : marker_offsets) header[offset] = set_marker;
    if (account.checking) return compare_set_file(set_file, header, read_length, account) && intact;

    bool written = file_rewrite(set_file, header, read_length);
    if (!file_close(set_file) || !written) {
        print_line(unable_to_write, set_message_name);
        intact = false;
    }
    return intact;
}
