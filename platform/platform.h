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

// Opens an ordinary file ("wb" empties or creates it; case ignored but for "rb+"); no_file on any failure.
file_ref file_open(const char* name, file_mode mode);

// Reads up to count bytes, short only at end of file; got is the count read; false on a read error.
bool file_read(file_ref file, void* buffer, unsigned count, unsigned& got);

// Writes count bytes at offset (a gap past the end becomes 0x00; 0 bytes writes nothing); true only if all were.
bool file_write_at(file_ref file, uint32_t offset, const void* data, unsigned count);

// Closes the file; true when it closed cleanly.
bool file_close(file_ref file);

// Starts a search for ordinary files matching pattern by DOS's rule; true with the first name, false if none.
bool search_first(const char* pattern, found_name& found);

// Yields the search's next name, each file at most once; false at the end, which releases the search.
bool search_next(found_name& found);

// Appends length bytes to standard output, a line feed as the system's line end; flushed by exit_with.
void output(const char* text, unsigned length);

// Flushes standard output and ends the program with status; never returns.
[[noreturn]] void exit_with(int status);

// DOS's wildcard rule in padded 8 + 3 form ('?' matches any one character or the pad, case ignored).
bool dos_name_matches(const char* pattern, const char* name);
