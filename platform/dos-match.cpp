// DOS's wildcard rule, for the systems that enumerate a directory themselves
// and for DOS's own search, whose entries the DOS build checks against it.
#include "platform/platform.h"

// The name is padded once for all the patterns, each padded when it was made;
// a name holding '?' has no padded form: it matches nothing.
bool dos_name_matches_any(const dos_pattern* const patterns[], const char* name) {
    char candidate[dos_padded_length];
    if (!dos_padded_form(name, candidate, false)) return false;
    for (; *patterns != nullptr; ++patterns) {
        unsigned i = 0;
        while (i < dos_padded_length && ((*patterns)->padded[i] == '?' || (*patterns)->padded[i] == candidate[i])) ++i;
        if (i == dos_padded_length) return true;
    }
    return false;
}

bool dos_name_matches(const dos_pattern& pattern, const char* name) {
    const dos_pattern* const alone[] = {&pattern, nullptr};
    return dos_name_matches_any(alone, name);
}
