// What Linux, macOS and Windows share, over the primitives each system's
// file supplies (hosted.h).
#include "platform/hosted.h"

#include <string.h>

namespace {

// Standard output, buffered until a line ends on a terminal, the buffer is
// full or the program ends: memory stays the buffer's whatever the run
// prints, and a log is written as the run goes. A full buffer goes out up to
// its last line end, so a reader of the log never meets half a line.
struct {
    char buffer[1 << 16];
    size_t used;
    bool prepared;  // output_named_by or the first output has asked what standard output is
    bool is_terminal;
    bool stopped;  // output_stop: the rest is dropped
    bool failed;   // standard output went away or failed: the rest is dropped
} out = {};

void write_out(const char* data, size_t count) {
    while (count > 0 && !out.stopped && !out.failed) {
        size_t written = standard_stream_write(output_to_standard_error, data, count);
        if (written == 0) out.failed = true;
        data += written;
        count -= written;
    }
}

void flush_output() {
    write_out(out.buffer, out.used);
    out.used = 0;
}

// Makes room for at least needed bytes.
void make_room(size_t needed) {
    if (sizeof out.buffer - out.used >= needed) return;
    size_t lines = out.used;
    while (lines > 0 && out.buffer[lines - 1] != '\n') --lines;
    if (lines == 0) return flush_output();  // one line longer than the buffer
    write_out(out.buffer, lines);
    out.used -= lines;
    memmove(out.buffer, out.buffer + lines, out.used);
}

void append(const char* text, size_t length) {
    make_room(length);
    memcpy(out.buffer + out.used, text, length);
    out.used += length;
}

bool is_lower(char c) { return upper_case_of(c) != c; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

bool all_upper_case(const char* name) {
    bool upper = false;
    for (; *name != '\0'; ++name) {
        if (is_lower(*name)) return false;
        upper = upper || is_upper(*name);
    }
    return upper;
}

bool create_upper_case = false;

bool same_identity(const file_identity& a, const file_identity& b) {
    return a.volume == b.volume && a.index == b.index;
}

// Whether name gives the file identity, or may: its look-up cannot tell.
bool may_give(const char* name, const file_identity& identity) {
    file_identity candidate;
    identity_lookup found = identity_of(name, candidate);
    return found == identity_unknown || (found == identity_found && same_identity(candidate, identity));
}

// Whether a pattern without wildcards gives the file identity, by the two
// spellings the run opens without a listing: as written, and in upper case.
bool fixed_name_gives(const dos_pattern* const patterns[], const file_identity& identity) {
    for (; *patterns != nullptr; ++patterns) {
        const char* text = (*patterns)->text;
        char upper[dos_padded_length + 2];
        size_t length = 0;
        for (; text[length] != '\0' && text[length] != '?' && length + 1 < sizeof upper; ++length)
            upper[length] = upper_case_of(text[length]);
        if (text[length] != '\0') continue;  // a wildcard: only a listing finds its names
        upper[length] = '\0';
        if (may_give(text, identity) || may_give(upper, identity)) return true;
    }
    return false;
}

// Whether the directory holds the file identity under a name one of patterns
// accepts. Each such name is looked up, through a link: what a listing tells
// of an entry may not be the file its name gives (a file mounted over the
// entry, an overlay's copied-up file, a FUSE file system's own numbering). A
// name whose look-up cannot tell may give that file, and so may a directory
// that cannot be read on its volume: true. Off its volume, only a link could
// give it, and the names the run opens without a listing are asked. A name
// that gives no file (a link to nothing) is not it.
bool named_by_directory(const dos_pattern* const patterns[], const file_identity& identity, bool on_directory_volume) {
    directory_entry entry;
    search_result result = listing_first(entry);
    for (; result == search_found; result = listing_next(entry)) {
        if (dos_name_matches_any(patterns, entry.name) && may_give(entry.name, identity)) {
            listing_release();
            return true;
        }
    }
    return result == search_failed && (on_directory_volume || fixed_name_gives(patterns, identity));
}

// The directory search in progress.
const dos_pattern* search_pattern = nullptr;

// The first entry from result on that is an ordinary file the pattern accepts.
search_result take_match(search_result result, directory_entry& entry, found_name& found) {
    for (; result == search_found; result = listing_next(entry)) {
        if (entry.ordinary && dos_name_matches(*search_pattern, entry.name)) {
            found.text = entry.name;
            return search_found;
        }
    }
    return result;
}

}  // namespace

// Output that is an ordinary file is compared with the directory's entries
// wherever the file is: an entry may be a link to another volume, or on one
// (an overlay). Output that the system cannot tell may be one of them.
bool output_named_by(const dos_pattern* const patterns[], file_identity& identity) {
    file_identity output = {};
    stream_kind kind = standard_output_kind(output);
    out.is_terminal = kind == stream_terminal;  // asked once: the first line needs not ask again
    out.prepared = true;
    if (kind != stream_ordinary_file) return kind == stream_unknown;
    identity = output;
    file_identity directory;
    bool on_directory_volume = !directory_identity(directory) || directory.volume == output.volume;
    return named_by_directory(patterns, output, on_directory_volume);
}

void output_stop() {
    out.stopped = true;
    out.used = 0;
}

bool output_flush() {
    flush_output();
    return !out.failed;
}

void output(const char* text, unsigned length) {
    if (out.stopped || out.failed) return;
    if (!out.prepared) {
        file_identity ignored;
        out.is_terminal = standard_output_kind(ignored) == stream_terminal;
        out.prepared = true;
    }
    // print_line gives a line feed alone, but a text it was given (an
    // argument the program does not know) may hold one too.
    bool line_ended = false;
    while (const char* feed = static_cast<const char*>(memchr(text, '\n', length))) {
        append(text, static_cast<size_t>(feed - text));
        append(line_end, strlen(line_end));
        length -= static_cast<unsigned>(feed - text) + 1;
        text = feed + 1;
        line_ended = true;
    }
    append(text, length);
    if (line_ended && out.is_terminal) flush_output();
}

// A file system (FUSE, a network or a redirected one) may deliver less than asked before the end.
bool file_read(file_ref file, void* buffer, unsigned count, unsigned& got) {
    char* next = static_cast<char*>(buffer);
    got = 0;
    while (got < count) {
        unsigned n;
        if (!file_read_some(file, next + got, count - got, n)) return false;
        if (n == 0) break;
        got += n;
    }
    return true;
}

search_result search_first(const dos_pattern* pattern, found_name& found) {
    search_pattern = pattern;
    directory_entry entry;
    return take_match(listing_first(entry), entry, found);
}

search_result search_next(found_name& found) {
    directory_entry entry;
    return take_match(listing_next(entry), entry, found);
}

void note_world_spelling(const char* stored) {
    create_upper_case = all_upper_case(stored);
}

bool spelling_to_create(const char* name, char* spelling, size_t size) {
    size_t i = 0;
    for (; name[i] != '\0'; ++i) {
        if (i + 1 == size) return false;
        spelling[i] = create_upper_case ? upper_case_of(name[i]) : name[i];
    }
    spelling[i] = '\0';
    return true;
}
