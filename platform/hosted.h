#pragma once
// What Linux, macOS and Windows share, written once in hosted.cpp: standard
// output's buffer and whether the directory holds it, the directory search by DOS's
// rule, the case of a file the run creates. Each system's file supplies the
// primitives below, which only adapt its calls.
#include <stddef.h>

#include "platform/platform.h"

// What standard output is: unknown when the system could not tell.
enum stream_kind { stream_terminal, stream_ordinary_file, stream_other, stream_unknown };

// Standard output's kind, with identity set when it is an ordinary file.
stream_kind standard_output_kind(file_identity& identity);

// Writes up to count bytes (count > 0) to standard output, or standard error when to_error; the count written,
// 0 when the stream went away or failed. An interrupted write is asked again, one that would block waited for.
size_t standard_stream_write(bool to_error, const char* data, size_t count);

// Reads up to count bytes (count > 0) from file with one call of the system's, asked again when interrupted; got
// is the count read, 0 at the end of the file; false on a read error.
bool file_read_some(file_ref file, void* buffer, unsigned count, unsigned& got);

// What the system writes for a line feed of output.
extern const char line_end[];

// A directory entry as a listing gives it: the name, held until the next step, and whether it may be an ordinary
// file (the entry itself, not a link's target: false only when known not to be).
struct directory_entry {
    const char* name;
    bool ordinary;
};

// Starts a listing of the current directory: search_found with the first entry, search_ended when there is none,
// search_failed when it cannot be read. Names a DOS could not hold may be left out.
search_result listing_first(directory_entry& entry);

// The listing's next entry, each at most once: search_found, search_ended at the end, search_failed when the
// directory cannot be read; either of the last two releases the listing.
search_result listing_next(directory_entry& entry);

// Releases the listing before its end.
void listing_release();

// What a look-up of a name found.
enum identity_lookup { identity_found, identity_absent, identity_unknown };

// Sets identity to the file that name gives, through a link: identity_found; identity_absent when it gives none (no
// such entry, a link to nothing or into a loop of links); identity_unknown when that cannot be told (an I/O error).
identity_lookup identity_of(const char* name, file_identity& identity);

// Sets identity to the current directory's; false when it cannot be told.
bool directory_identity(file_identity& identity);

// Whether a file the run creates takes an upper-case name: as the world
// file's entry is spelt ("QVN.VIS" beside "WORLD.VIS", "qvn.vis" beside
// "world.vis"). stored is the world file's name as the directory holds it.
void note_world_spelling(const char* stored);

// name as a file the run creates spells it, into spelling (size bytes); false when it does not fit.
bool spelling_to_create(const char* name, char* spelling, size_t size);
