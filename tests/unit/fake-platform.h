#pragma once
// An in-memory directory linked in place of a system's services, with
// failures that can be switched on per file.
#include <deque>
#include <string>
#include <vector>

#include "marking/marking.h"

struct fake_file {
    std::string name;
    std::string bytes;
    bool opens = true;         // false: every open of it is refused
    bool read_fails = false;   // the read delivers bytes, then reports an error
    bool write_short = false;  // a write takes one byte less than asked
    bool close_fails = false;
    bool open_fails = false;  // every open of it fails for a reason other than a refusal
};

struct fake_system {
    std::deque<fake_file> files;  // search order; a deque keeps handles valid
    bool set_file_opens = true;
    int search_fails_after = -1;  // the search fails once it has yielded that many names
    std::string output;
    std::string search_pattern;
    std::vector<std::string> opened;  // names in the order they were opened
    int open_handles = 0;

    fake_file* find(const std::string& name);
    std::string bytes_of(const std::string& name);
};

// The directory the fake services act on.
extern fake_system fake;

// Clears the directory, then runs a program's mode; returns its exit status.
int run_fake(const marking_mode& mode);

const marking_mode patch_mode = {0xAA, "Patching %s\n"};
const marking_mode unpatch_mode = {0x00, "Unpatching %s\n"};
