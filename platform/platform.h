#pragma once
// System services behind the marking run. One file per system implements
// them (platform-posix.cpp, platform-win32.cpp, platform-dos.cpp); the build
// picks it. Names are DOS 8.3 names relative to the current directory.
#include <stdint.h>

// An open file, or, when negative, why an open gave none.
typedef intptr_t file_ref;
const file_ref file_refused = -1;  // it will not be written or is not there: read-only, not permitted, gone, not ordinary
const file_ref file_failed = -2;   // any other failure: too many open files, out of memory, an I/O error
inline bool is_open(file_ref file) { return file >= 0; }

// A name that the directory search found: at most 12 characters (8 + point
// + 3), held by the search until its next step.
struct found_name {
    const char* text;
};

// Opens an existing ordinary file to read ("rb"), case ignored; a negative file_ref on any failure.
file_ref file_open_to_read(const char* name);

// Opens an ordinary file to write ("wb"), emptied or created, case ignored; a negative file_ref on any failure,
// and when it is the file opened to read in this run under a second name (which is then left as it was).
file_ref file_open_to_replace(const char* name);

// Opens a found file to read and write ("rb+"), emptying nothing; file_refused or file_failed as their comments say,
// and file_refused also when it is the file opened to read or to replace in this run under a second name (a hard link).
file_ref file_open_to_update(const char* name);

// Reads up to count bytes, short only at end of file; got is the count read; false on a read error.
bool file_read(file_ref file, void* buffer, unsigned count, unsigned& got);

// Writes count bytes at offset (a gap past the end becomes 0x00; 0 bytes writes nothing); true only if all were.
bool file_write_at(file_ref file, uint32_t offset, const void* data, unsigned count);

// Closes the file; true when it closed cleanly.
bool file_close(file_ref file);

// How a step of a directory search ended.
enum search_result { search_ended, search_found, search_failed };

// Starts a search for ordinary files matching pattern by DOS's rule: search_found with the first name,
// search_ended when there is none, search_failed when the directory cannot be read.
search_result search_first(const char* pattern, found_name& found);

// The search's next name, each file at most once: search_found, search_ended at the end, search_failed when
// the directory cannot be read; either of the last two releases the search.
search_result search_next(found_name& found);

// Appends length bytes to standard output, a line feed as the system's line end; flushed by exit_with. Output is
// dropped once standard output goes away or fails, or is a file opened in this run (DOS cannot tell).
void output(const char* text, unsigned length);

// Flushes standard output and ends the program with status; never returns.
[[noreturn]] void exit_with(int status);

// DOS's wildcard rule in padded 8 + 3 form ('?' matches any one character or the pad, case ignored); false for a
// name DOS could not hold (a control character, or one of " * + , / : ; < = > ? [ \ ] | and the space).
bool dos_name_matches(const char* pattern, const char* name);
