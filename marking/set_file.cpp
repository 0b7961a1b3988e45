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

}  // namespace

bool build_set_file(file_ref world, file_ref set_file, unsigned char set_marker) {
    unsigned char header[header_size];
    unsigned read_length = 0;
    bool intact = file_read(world, header, header_size, read_length);
    if (!intact) print_line(unable_to_read, world_message_name);

    put(header, short_name_offset, short_name, sizeof short_name - 1);
    put(header, title_offset, set_title, sizeof set_title);
    for (unsigned offset : marker_offsets) header[offset] = set_marker;

    bool written = file_rewrite(set_file, header, read_length);
    if (!file_close(set_file) || !written) {
        print_line(unable_to_write, set_message_name);
        intact = false;
    }
    return intact;
}
