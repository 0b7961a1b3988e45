#pragma once
// An in-memory directory linked in place of a system's services, with
// failures that can be switched on per file.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "marking/marking.h"

// How an open of a file ends.
enum class open_outcome { opens, absent, refused, fails };

struct fake_file {
    fake_file(std::string name_, std::string bytes_) : name(std::move(name_)), bytes(std::move(bytes_)) {}

    std::string name;
    std::string bytes;
    open_outcome open = open_outcome::opens;
    bool read_fails = false;   // the read delivers bytes, then reports an error
    bool write_short = false;  // a write takes one byte less than asked
    bool close_fails = false;
    bool lookup_fails = false;  // identity_of cannot tell what it is
    bool dangling = false;      // identity_of finds no file: a link to nothing
    std::string hard_link_to;  // when set, a second name for that entry, whose content it shares
    uint64_t volume = 1;
    std::string index_of;      // when set, this file has that entry's index (on its own volume)
};

// A request for the run lock, as the run made it.
struct fake_lock_request {
    bool wait;
    std::vector<std::string> opened;  // what had been opened by then
    std::string output;               // what had been printed by then
};

struct fake_system {
    std::deque<fake_file> files;  // search order; a deque keeps handles valid
    int search_fails_after = -1;  // the search fails once it has yielded that many names
    std::vector<std::string> arguments;  // the command line after the program's name
    size_t arguments_taken = 0;
    std::string output_into;      // when set, standard output is this entry
    bool output_stopped = false;
    bool output_fails = false;    // standard output takes nothing: output_flush reports it
    std::string output;           // what reached standard output
    std::string error_output;     // what reached standard error
    // The hosted systems' primitives (fake-hosted.cpp):
    bool output_is_terminal = false;
    bool output_kind_unknown = false;     // the system cannot tell what standard output is
    bool output_on_other_volume = false;  // output_into is on a volume other than the directory's
    int listing_fails_after = -1;         // each listing fails once it has given that many entries
    size_t write_limit = SIZE_MAX;        // the most bytes one write of a standard stream takes
    size_t read_piece = SIZE_MAX;         // the most bytes one file_read_some delivers
    std::map<file_ref, size_t> read_at;   // where each open file's next file_read_some starts
    unsigned read_calls = 0;              // file_read_some calls
    std::vector<std::string> writes;      // what each write of standard output took
    unsigned identity_lookups = 0;        // identity_of calls
    std::string search_pattern;
    std::vector<std::string> opened;  // names in the order they were opened
    int open_handles = 0;
    bool run_begun = false;                 // run_begins was called; every open checks it
    lock_result lock_outcome = lock_taken;  // how a request without waiting ends
    std::vector<fake_lock_request> lock_requests;
    std::function<void()> while_waiting;  // what another program does while the run waits for the lock
    bool writes_forbidden = false;  // a check: any open to write, create or write fails the test

    fake_file* find(const std::string& name);
    std::string bytes_of(const std::string& name);
};

// The directory the fake services act on.
extern fake_system fake;

// The entry that holds the content of the file open as handle.
fake_file* file_of(file_ref handle);

// Sets identity to the file that holds file's content: its volume, and its index or the one it borrows.
void set_identity(fake_file* file, file_identity& identity);

// Every test starts from an empty directory and a fresh fake.
class FakeTest : public testing::Test {
protected:
    void SetUp() override;
};
