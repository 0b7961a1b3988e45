#pragma once
// System services behind the marking run. One file per system implements
// them (platform-posix.cpp, platform-win32.cpp, platform-dos.cpp); the build
// picks it. Names are DOS 8.3 names relative to the current directory.
#include <stdint.h>

typedef intptr_t file_ref;
const file_ref no_file = -1;

// The three open modes the run needs: "rb", "wb" and "rb+".
enum file_mode { open_to_read, open_to_create, open_to_update };

// DOS found names are at most 12 characters (8 + point + 3).
struct found_name {
    char text[13];
};

// Opens an ordinary file; returns no_file on any failure, the file untouched.
// open_to_read: letter case ignored; open_to_create: empties an existing file or
// creates one (letter case ignored); open_to_update: name as the search found it.
file_ref file_open(const char* name, file_mode mode);

// Reads up to count bytes, stopping early only at end of file or an error;
// got is the number read; false when a read error stopped it.
bool file_read(file_ref file, void* buffer, unsigned count, unsigned& got);

// Writes count bytes at offset, any gap past the end filled with 0x00; a count
// of 0 writes nothing; true only when every byte was written.
bool file_write_at(file_ref file, uint32_t offset, const void* data, unsigned count);

// Closes the file; true when it closed cleanly (all its data handed over).
bool file_close(file_ref file);

// Starts a search of the current directory for ordinary files whose names
// match pattern by DOS's rule; true with the first found name, false if none.
bool search_first(const char* pattern, found_name& found);

// Yields the next found name of the search, each file at most once; false at
// the end of the search, which releases it.
bool search_next(found_name& found);

// Appends length bytes to standard output, each line feed written as the
// system's line end; output is flushed at the latest by exit_with.
void output(const char* text, unsigned length);

// Flushes standard output and ends the program with status; never returns.
[[noreturn]] void exit_with(int status);

// DOS's wildcard rule for systems whose own search is not DOS's: both names
// in blank-padded 8 + 3 form, '?' matching any one character or the pad,
// ASCII letters compared without case; false when name is no 8.3 name.
bool dos_name_matches(const char* pattern, const char* name);
