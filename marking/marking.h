#pragma once
// Scenery marking: the run that patch and unpatch share, the set file build
// and the marking pass over the scenery files.
#include "marking/program-texts.h"
#include "marking/report.h"
#include "platform/platform.h"

// What makes a program patch or unpatch; fixed when it is built.
struct marking_mode {
    unsigned char set_marker;     // 0xAA switches the set on, 0x00 off
    const char* progress_format;  // one "%s", replaced by the found name
    // The check's words: a file the run would stamp (the reason follows), one
    // already as the run leaves it; the closing line when the run would
    // change nothing, and its start when it would (the count of scenery
    // files patched follows).
    const char* would_stamp_format;
    const char* stamped_format;
    const char* switched;
    const char* not_switched_format;
};

inline constexpr marking_mode patch_mode = {0xAA, "Patching %s\n", "Would patch %s: ", "%s is patched\n",
                                            "The set is on\n", "The set is not on: %s of "};
inline constexpr marking_mode unpatch_mode = {0x00, "Unpatching %s\n", "Would unpatch %s: ", "%s is unpatched\n",
                                              "The set is off\n", "The set is not off: %s of "};

// A program: its marking mode, and what it prints when asked for help (one
// "%s", the set's title) or its version, or given an argument it does not
// know (one "%s", the argument).
struct program {
    const marking_mode& mode;
    const char* help;
    const char* version;
    const char* unknown_argument;
};

inline constexpr program patch_program = {patch_mode, patch_help, patch_version, patch_unknown_argument};
inline constexpr program unpatch_program = {unpatch_mode, unpatch_help, unpatch_version, unpatch_unknown_argument};

// What the command line asks of a program.
enum command { command_run, command_check, command_help, command_version, command_unknown_argument };

enum exit_status {
    status_done = 0,
    status_world_not_opened = 1,
    status_set_not_opened = 2,
    status_step_failed = 3,  // an open, read, write, close or the search failed; every other step still ran
    status_would_change = 10,  // the check found a file the run would change, and nothing failed (4 and 8 are DOS's)
    status_usage = 64,          // an argument the program does not know (sysexits' EX_USAGE)
    status_output_failed = 74,  // the help or the version could not be written (sysexits' EX_IOERR)
    status_world_close_failed = 255,
};

// The files of one run as their opens found them, and standard output's. The
// set file is never the world file, no scenery name may reach either, and
// output never lands in any of them (marking/run.cpp).
struct run_files {
    file_identity world, set_file, output;
};

// A run is made, or checked: the same steps with every write replaced by a
// comparison with what the run would write, which the account sums up.
struct run_account {
    bool checking;
    bool would_change;
    unsigned scenery_files, patched;  // the scenery files the run would stamp; those holding 0xAA
};

// What the program is asked to do, by this system's conventions: argument is
// the one not known, for command_unknown_argument.
command command_asked(const char*& argument);

// The whole run of either program, from opening the files to closing the
// world file; returns the exit status.
exit_status run_marking(const marking_mode& mode, bool checking);

// A program from its command line to its exit status: the run, or what the
// command line asks for instead, touching no file.
exit_status run_program(const program& program);

// Writes the set file from the world file's first 512 bytes and closes it,
// or, checking, compares it (file_absent: there is none) and says how it
// differs; false when a read or write failed, which it has reported.
bool build_set_file(file_ref world, file_ref set_file, unsigned char set_marker, run_account& account);

// The names of the scenery files, as DOS's search takes them.
extern const dos_pattern scenery_pattern;

// Stamps every scenery file found that is not one of the run's files, or,
// checking, says of each what the run would do; false when an open, a read,
// a stamp or the search failed, which it has reported.
bool mark_scenery_files(const marking_mode& mode, const run_files& files, run_account& account);

// Whether two identities are known to be one file.
[[gnu::always_inline]] inline bool same_file(const file_identity& a, const file_identity& b) {
    return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

// Stops the output for good when standard output is the opened file.
void stop_output_into(const run_files& files, const file_identity& opened);
