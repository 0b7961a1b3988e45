#pragma once
// Scenery marking: the run that patch and unpatch share, the set file build
// and the marking pass over the scenery files.
#include "platform/platform.h"

// What makes a program patch or unpatch; fixed when it is built.
struct marking_mode {
    unsigned char set_marker;     // 0xAA switches the set on, 0x00 off
    const char* progress_format;  // one "%s", replaced by the found name
};

enum exit_status {
    status_done = 0,
    status_world_not_found = 1,
    status_set_not_opened = 2,
    status_step_failed = 3,  // an open, read, write, close or the search failed; every other step still ran
    status_world_close_failed = 255,
};

// The whole run of either program, from opening the files to the exit.
[[noreturn]] void run_marking(const marking_mode& mode);

// Writes the set file from the world file's first 512 bytes and closes it;
// false when a read or write failed, which it has reported.
bool build_set_file(file_ref world, file_ref set_file, unsigned char set_marker);

// Stamps every scenery file found; false when an open, a stamp or the search
// failed, which it has reported.
bool mark_scenery_files(const marking_mode& mode);

// Prints format with its "%s" replaced by text.
void print_line(const char* format, const char* text);
