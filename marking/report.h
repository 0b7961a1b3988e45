#pragma once
// What the run prints: every message, and the one routine that prints them.

// Formats with one "%s", replaced by the text print_line is given.
inline constexpr char world_not_found[] = "World.VIS not found\n";  // no "%s"
inline constexpr char unable_to_open[] = "Unable to open %s\n";
inline constexpr char unable_to_read[] = "Unable to read %s\n";
inline constexpr char unable_to_write[] = "Unable to write %s\n";
inline constexpr char unable_to_close[] = "Unable to close %s\n";
inline constexpr char waiting_for_other_run[] = "Waiting for another run to finish\n";  // no "%s"

// The set's title, which the set file holds and the help shows.
inline constexpr char set_title[] = "Quorvane by Tevrandi 1994"
                                    " provides airports and navaids for instrument navigation.";

// The names the messages give.
inline constexpr char world_message_name[] = "WORLD.VIS";
inline constexpr char set_message_name[] = "QVN.VIS";
inline constexpr char directory_message_name[] = "the directory";

// Prints format with its "%s" replaced by text.
void print_line(const char* format, const char* text);
