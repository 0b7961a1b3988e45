// DOS's wildcard rule, for the systems that enumerate a directory themselves.
#include "platform/platform.h"

namespace {

const unsigned base_length = 8;
const unsigned extension_length = 3;
const unsigned padded_length = base_length + extension_length;

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// A character DOS refuses in a file name: a control character, or one of
// its separators and wildcards.
bool refused_in_names(char c) {
    switch (c) {
    case '"': case '*': case '+': case ',': case '/': case ':': case ';': case '<': case '=': case '>': case '?':
    case '[': case '\\': case ']': case '|': case ' ': case 0x7F:
        return true;
    default: return static_cast<unsigned char>(c) < 0x20;
    }
}

bool holdable_by_dos(const char* name) {
    for (; *name != '\0'; ++name)
        if (refused_in_names(*name)) return false;
    return true;
}

// The blank-padded 8 + 3 form of name; false when name has no such form
// (an empty or long base, a long extension, a second point).
bool padded_form(const char* name, char (&padded)[padded_length]) {
    for (char& c : padded) c = ' ';
    unsigned i = 0;
    for (; name[i] != '\0' && name[i] != '.'; ++i) {
        if (i == base_length) return false;
        padded[i] = upper(name[i]);
    }
    if (i == 0) return false;
    if (name[i] == '\0') return true;
    const char* extension = name + i + 1;
    for (unsigned j = 0; extension[j] != '\0'; ++j) {
        if (j == extension_length || extension[j] == '.') return false;
        padded[base_length + j] = upper(extension[j]);
    }
    return true;
}

}  // namespace

// The pattern holds '?', so only the name is checked for what DOS refuses.
bool dos_name_matches(const char* pattern, const char* name) {
    char wanted[padded_length], candidate[padded_length];
    if (!padded_form(pattern, wanted) || !padded_form(name, candidate)) return false;
    for (unsigned i = 0; i < padded_length; ++i)
        if (wanted[i] != '?' && wanted[i] != candidate[i]) return false;
    return holdable_by_dos(name);
}
