#pragma once
// The fake DOS that the DOS platform file runs against on the host.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "marking/marking.h"
#include "platform/dos-call.h"
#include "platform/dos-numbers.h"

struct dos_file {
    std::string name;  // as DOS holds it, in upper case
    std::string bytes;
    uint8_t attributes = 0;
    bool close_fails = false;
    std::string long_name = "";  // with long names on, DOSBox-X's search matches the pattern against this too
    uint16_t time = 0x6000, date = 0x2B21;  // as the directory entry holds them: 12:00, 1 September 2001
};

const size_t no_failing_call = SIZE_MAX;

struct fake_dos_state {
    std::deque<dos_file> files;  // directory order
    size_t cluster_size = 512;
    size_t free_clusters = 2048;
    size_t writes_short_of_room = 0;  // writes that needed a cluster the drive lacked, and came back short
    std::string console;          // what went to handle 1 while it is the console
    // The file handle 1 is instead, as the shell opens it for >> (its position at the end), on output_drive;
    // none when empty.
    std::string output_file;
    uint8_t output_drive = 2;
    bool output_from_start = false;  // handle 1 at the file's start, as a program that ran this one may leave it
    // Real DOS refuses to open a read-only file to write or to delete it; the DOSBoxes do both.
    bool read_only_honoured = true;
    size_t read_limit = SIZE_MAX;  // the most bytes one read delivers, as a redirector may
    uintptr_t ctrl_c_handler = 0;  // the int 23h vector the program set; 0 while it is DOS's
    std::vector<std::string> calls;  // every call made, as "open NAME", "write COUNT", "find next"...
    // One call that fails, by its index in calls: DOS reports the error and does nothing.
    size_t failing_call = no_failing_call;
    uint16_t failing_error = 0;
    std::string search_pattern;
    uintptr_t search_attribute = 0xFF;
    // Find first with attribute 0 leaves out hidden and system files and directories;
    // DOSBox-X's find next leaves out only directories and labels.
    uint8_t search_attribute_mask = dos::hidden | dos::system | dos::volume_label | dos::directory;
    std::string command_tail;  // what the command line gives after the program's name, as DOS puts it in the PSP
    bool check_mode = false;  // a create, a delete or a write to anything but standard output fails the test
};

extern fake_dos_state fake_dos;

// Runs a program's mode on the fake DOS; returns its exit status.
int run_on_fake_dos(const marking_mode& mode);

// Runs a program, from its command line on, on the fake DOS; returns its exit status.
int run_program_on_fake_dos(const program& program);
