#pragma once
// System services behind the marking run. One file per system implements
// them (platform-posix.cpp, platform-win32.cpp, platform-dos.cpp); the build
// picks it. Linux, macOS and Windows share what they do alike (output, the
// search) in hosted.cpp. They only do I/O and report what they find; the run
// decides.
// Names are DOS 8.3 names relative to the current directory.
#include <stdint.h>

// An open file, or, when negative, why an open gave none.
typedef intptr_t file_ref;
const file_ref file_absent = -1;   // no ordinary file of that name (a directory, a FIFO or a device is none)
const file_ref file_refused = -2;  // there, but it will not open that way: read-only, not permitted, a link not followed
const file_ref file_failed = -3;   // any other failure: too many open files, out of memory, an I/O error
inline bool is_open(file_ref file) { return file >= 0; }

// A file as its volume knows it, whatever name it was opened by; not known
// where the system cannot tell (DOS, which holds one name per file).
struct file_identity {
    bool known;
    uint64_t volume, index;
};

// A name that the directory search found: at most 12 characters (8 + point
// + 3), held by the search until its next step.
struct found_name {
    const char* text;
};

// A name pattern by DOS's wildcard rule (below, with the rule).
struct dos_pattern;

// Readies the process for a run that nothing cuts short; called first. Standard streams that are closed are
// opened on the null device; interruptions are held: a hang-up, a broken pipe and the file-size limit no longer
// stop the program, and every other request that would end it (an interrupt, a quit, a termination request, a
// timer, a user or real-time signal, a fault signal that another process sends) takes effect in exit_with, after
// the flush, or while wait_for_run_lock waits, before anything is written. A fault of the program itself still
// ends it.
void run_begins();

// The run lock lets one run at a time work in the current directory. It is held until the program ends, on what no
// rename or second spelling of the world file replaces: POSIX locks the directory; Windows a byte of the world file,
// which no one renames or deletes while a run holds it; DOS, which runs one program at a time, nothing. world is the
// world file, open.
enum lock_result { lock_taken, lock_busy, lock_unavailable };

// Takes the run lock without waiting: lock_taken; lock_busy when another program holds it; lock_unavailable when it
// cannot be had (the file system cannot lock, or the request failed).
lock_result take_run_lock(file_ref world);

// Writes what output holds, then waits until the program that holds the run lock lets it go, and takes it; an
// interruption that run_begins held ends the program here. Where the lock cannot be had the call returns at once.
void wait_for_run_lock(file_ref world);

// Opens an existing ordinary file to read ("rb"), case ignored, and sets identity; a negative file_ref on failure.
file_ref file_open_to_read(const char* name, file_identity& identity);

// Opens an ordinary file to be rewritten whole, created when absent, case ignored, and sets identity; its content
// stays as it was until file_rewrite, except where identities are not told (DOS: emptied here). A negative file_ref
// on failure, nothing created or changed.
file_ref file_open_to_replace(const char* name, file_identity& identity);

// Makes a file opened to replace hold exactly count bytes of data ("wb"); true only if it does.
bool file_rewrite(file_ref file, const void* data, unsigned count);

// Opens a found file to read and write ("rb+"), emptying nothing, and sets identity; a negative file_ref on failure.
file_ref file_open_to_update(const char* name, file_identity& identity);

// Opens to read only, with the name, refusals and identity that file_open_to_replace (to_replace) or
// file_open_to_update would give, writing, creating and emptying nothing; file_absent where the first would create.
file_ref file_open_to_compare(const char* name, file_identity& identity, bool to_replace);

// Hands main's arguments over to next_argument (count of them in arguments, the first the program's own name,
// which is passed over); called by main before the run. DOS takes none: there the command tail is read instead.
void take_arguments(int count, char** arguments);

// The command line's arguments, one a call: true with the next in argument, false once none is left. DOS hands a
// program one line: there the first word of it is the only argument.
bool next_argument(const char*& argument);

// This system's command-line conventions: whether "/?" asks for help and "/C" for the check, and whether an argument
// the programs do not know is refused (DOS programs ignore it).
extern const bool slash_options_taken;
extern const bool unknown_arguments_refused;

// Reads up to count bytes, asking again until it has count or the file ends; got is the count read; false on a
// read error (got then counts what came before it).
bool file_read(file_ref file, void* buffer, unsigned count, unsigned& got);

// Writes count bytes at offset in a file just opened to update, offset at most one byte past its end (a gap becomes
// 0x00; 0 bytes writes nothing); true only if all were. DOS takes offset 1 only, the stamp's.
bool file_write_at(file_ref file, uint32_t offset, const void* data, unsigned count);

// Closes the file; true when it closed cleanly.
bool file_close(file_ref file);

// How a step of a directory search ended.
enum search_result { search_ended, search_found, search_failed };

// Starts a search for ordinary files matching pattern by DOS's rule, which it keeps until the search ends:
// search_found with the first name, search_ended when there is none, search_failed when the directory cannot be read.
search_result search_first(const dos_pattern* pattern, found_name& found);

// The search's next name, each file at most once: search_found, search_ended at the end, search_failed when
// the directory cannot be read; either of the last two releases the search.
search_result search_next(found_name& found);

// Asked once, before anything is written: whether standard output is a file that the current directory holds under
// a name one of patterns accepts (DOS's rule; the list ends with a null pointer), each such name looked up; true
// too where that cannot be told and may be so (what standard output is, or a directory that cannot be read). Sets
// identity to standard output's file when it is one and the system can tell, leaving it as it was otherwise.
bool output_named_by(const dos_pattern* const patterns[], file_identity& identity);

// Appends length bytes to standard output, each line feed as the system's line end (on DOS one given alone, as
// print_line gives each of its own); flushed by exit_with, and earlier when a line ends on a terminal, the buffer
// (of a fixed size) fills or wait_for_run_lock waits. Output is dropped once standard output goes away or fails, or after output_stop.
void output(const char* text, unsigned length);

// Whether output goes to standard error instead: set for the usage error on the systems that refuse an argument.
inline bool output_to_standard_error = false;

// Drops what output holds unwritten and everything output is given later.
void output_stop();

// Writes what output holds; false when standard output went away or failed (not when output_stop dropped it).
// DOS keeps no account of a failed write: true.
bool output_flush();

// Flushes standard output and ends the program with status, or by an interruption held since run_begins; never
// returns.
[[noreturn]] void exit_with(int status);

// c in upper case when it is an ASCII lower-case letter, else c itself: the one upper-casing of names, DOS's.
inline constexpr char upper_case_of(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// What DOS refuses in a file name, a bit for each character below 0x80: the control characters, its separators,
// '*', '?', the space and DEL. Made when the program is built, so a name's character costs one look.
struct dos_refused_characters {
    uint8_t bits[16];
    constexpr dos_refused_characters() : bits() {
        for (unsigned c = 0; c < 0x20; ++c) bits[c >> 3] |= static_cast<uint8_t>(1u << (c & 7));
        for (const char* r = "\"*+,/:;<=>?[\\]| \x7F"; *r != '\0'; ++r)
            bits[*r >> 3] |= static_cast<uint8_t>(1u << (*r & 7));
    }
    constexpr bool refuse(char c) const {
        unsigned u = static_cast<unsigned char>(c);
        return u < 0x80 && (bits[u >> 3] >> (u & 7) & 1) != 0;
    }
};
inline constexpr dos_refused_characters dos_refused = {};

// The length of a DOS name's blank-padded, upper-case 8 + 3 form.
inline constexpr unsigned dos_padded_length = 8 + 3;

// Writes name's padded form into padded, its '?' kept where wildcards are; false when it has none (an empty or long
// base, a long extension, a second point) or holds a character DOS refuses.
constexpr bool dos_padded_form(const char* name, char (&padded)[dos_padded_length], bool wildcards) {
    for (char& c : padded) c = ' ';
    unsigned at = 0, end = 8;  // end: where the part being filled ends
    for (; *name != '\0'; ++name) {
        if (*name == '.') {
            if (at == 0 || end == dos_padded_length) return false;
            at = end;
            end = dos_padded_length;
        } else {
            if (at == end || (dos_refused.refuse(*name) && !(wildcards && *name == '?'))) return false;
            padded[at++] = upper_case_of(*name);
        }
    }
    return at != 0;
}

// A name pattern by DOS's wildcard rule: its text, as DOS's own search takes it, and its padded form, made once:
// when the program is built, for the run's own patterns. A text with no such form matches nothing.
struct dos_pattern {
    const char* text;
    char padded[dos_padded_length];

    constexpr dos_pattern(const char* pattern) : text(pattern), padded() {
        if (!dos_padded_form(pattern, padded, true)) padded[0] = '\0';  // equal to no character of a name
    }
};

// DOS's wildcard rule in padded 8 + 3 form ('?' matches any one character or the pad, case ignored); false for a
// name DOS could not hold (a control character, or one of " * + , / : ; < = > ? [ \ ] | and the space).
bool dos_name_matches(const dos_pattern& pattern, const char* name);

// Whether one of patterns (a list that ends with a null pointer) matches name by dos_name_matches.
bool dos_name_matches_any(const dos_pattern* const patterns[], const char* name);
