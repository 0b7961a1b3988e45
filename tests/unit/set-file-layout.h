#pragma once
// The set file as it must come out of a world file: the world file's first
// 512 bytes with the set's name at 36, its title at 67 and the marker at 324
// and 328, each cut off where the world file ends.
#include <string>

inline const std::string set_file_title =
    std::string("Quorvane by Tevrandi 1994 provides airports and navaids for instrument navigation.") + '\0';

inline std::string expected_set_file(const std::string& world, unsigned char marker) {
    struct edit {
        size_t offset;
        std::string text;
    };
    const edit edits[] = {
        {36, "QVN "}, {67, set_file_title}, {324, std::string(1, static_cast<char>(marker))},
        {328, std::string(1, static_cast<char>(marker))}};
    std::string set_file = world.substr(0, 512);
    for (const edit& e : edits)
        for (size_t i = 0; i < e.text.size() && e.offset + i < set_file.size(); ++i) set_file[e.offset + i] = e.text[i];
    return set_file;
}
