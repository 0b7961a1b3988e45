// The command line on the systems whose C runtime splits it into main's
// arguments (Linux, macOS; Windows, in the ANSI code page): kept as main
// hands it over.
#include "platform/platform.h"

namespace {

// The arguments not yet taken, ended by a null pointer.
char** not_taken = nullptr;

}  // namespace

void take_arguments(int count, char** arguments) {
    not_taken = count > 0 ? arguments + 1 : arguments;
}

bool next_argument(const char*& argument) {
    if (not_taken == nullptr || *not_taken == nullptr) return false;
    argument = *not_taken++;
    return true;
}
