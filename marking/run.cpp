// The run: both files opened first, then the set file, then the marking pass.
#include "marking/marking.h"

namespace {

const char world_name[] = "world.vis";
const char set_name[] = "qvn.vis";

unsigned length_of(const char* text) {
    unsigned length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

[[noreturn]] void report_and_exit(int status, const char* format, const char* text) {
    print_line(format, text);
    exit_with(status);
}

}  // namespace

void print_line(const char* format, const char* text) {
    for (; *format != '\0'; ++format) {
        const char* piece = format;
        unsigned length = 1;
        if (format[0] == '%' && format[1] == 's') {
            piece = text;
            length = length_of(text);
            ++format;
        }
        output(piece, length);
    }
}

void run_marking(const marking_mode& mode) {
    file_ref world = file_open_to_read(world_name);
    if (!is_open(world)) report_and_exit(status_world_not_found, "%s\n", "World.VIS not found");
    file_ref set_file = file_open_to_replace(set_name);
    if (!is_open(set_file)) report_and_exit(status_set_not_opened, "Unable to open %s\n", "QVN.VIS");

    bool intact = build_set_file(world, set_file, mode.set_marker);
    intact = mark_scenery_files(mode) && intact;

    exit_status status = intact ? status_done : status_step_failed;
    if (!file_close(world)) status = status_world_close_failed;
    exit_with(status);
}
