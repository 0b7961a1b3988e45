// DOS's wildcard rule, for the systems that enumerate a directory themselves
// and for DOS's own search, whose entries the DOS build checks against it.
#include "platform/platform.h"

namespace {

const unsigned base_length = 8;
const unsigned padded_length = base_length + 3;

// What DOS refuses in a file name besides the control characters and '?',
// which the pattern holds: its separators, '*', the space and DEL.
const char refused_in_names[] = "\"*+,/:;<=>[\\]| \x7F";

// Whether DOS refuses c in a file name ('?' aside).
bool refused(char c) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
    for (const char* r = refused_in_names; *r != '\0'; ++r)
        if (*r == c) return true;
    return false;
}

// The blank-padded, upper-case 8 + 3 form of name; false when name has no
// such form (an empty or long base, a long extension, a second point) or
// holds a character DOS refuses, '?' aside.
bool padded_form(const char* name, char (&padded)[padded_length]) {
    for (char& c : padded) c = ' ';
    unsigned at = 0, end = base_length;  // end: where the part being filled ends
    for (; *name != '\0'; ++name) {
        if (*name == '.') {
            if (at == 0 || end == padded_length) return false;
            at = end;
            end = padded_length;
        } else {
            if (at == end || refused(*name)) return false;
            padded[at++] = upper_case_of(*name);
        }
    }
    return at != 0;
}

}  // namespace

// The pattern holds '?' and no other character DOS refuses; a name holding
// '?' matches nothing.
bool dos_name_matches(const char* pattern, const char* name) {
    char wanted[padded_length], candidate[padded_length];
    if (!padded_form(pattern, wanted) || !padded_form(name, candidate)) return false;
    for (unsigned i = 0; i < padded_length; ++i)
        if (candidate[i] == '?' || (wanted[i] != '?' && wanted[i] != candidate[i])) return false;
    return true;
}

bool dos_name_matches_any(const char* const patterns[], const char* name) {
    for (; *patterns != nullptr; ++patterns)
        if (dos_name_matches(*patterns, name)) return true;
    return false;
}
