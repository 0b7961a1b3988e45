#pragma once
// What the run prints: every message, and the one routine that prints them.

// Formats with one "%s", replaced by the text print_line is given.
inline constexpr char world_not_found[] = "World.VIS not found\n";  // no "%s"
inline constexpr char unable_to_open[] = "Unable to open %s\n";
inline constexpr char unable_to_read[] = "Unable to read %s\n";
inline constexpr char unable_to_write[] = "Unable to write %s\n";
inline constexpr char unable_to_close[] = "Unable to close %s\n";
inline constexpr char waiting_for_other_run[] = "Waiting for another run to finish\n";  // no "%s"

// The check's words. A line is printed in pieces: a name, then why.
inline constexpr char would_write_format[] = "Would write %s: ";  // the set file's name
inline constexpr char there_is_none[] = "there is none\n";
inline constexpr char differs_at[] = "it differs at offset %s\n";
inline constexpr char offset_1_holds[] = "offset 1 holds %s\n";  // the byte in decimal
inline constexpr char ends_before_offset_1[] = "it ends before offset 1\n";
inline constexpr char passed_over_format[] = "%s: passed over (";  // the reason follows
inline constexpr char eighth_character_3[] = "eighth character 3)\n";
inline constexpr char not_writable[] = "not writable)\n";  // read-only, or WORLD.VIS or QVN.VIS by another name
inline constexpr char files_patched[] = "%s scenery files patched\n";

// The set's title, which the set file holds and the help shows.
inline constexpr char set_title[] = "Quorvane by Tevrandi 1994"
                                    " provides airports and navaids for instrument navigation.";

// The names the messages give.
inline constexpr char world_message_name[] = "WORLD.VIS";
inline constexpr char set_message_name[] = "QVN.VIS";
inline constexpr char directory_message_name[] = "the directory";

// Prints format with its "%s" replaced by text.
void print_line(const char* format, const char* text);

// Room for any unsigned number in decimal and its NUL.
typedef char number_text[11];

// A number in decimal, into digits; returns digits.
const char* decimal(unsigned value, number_text& digits);
