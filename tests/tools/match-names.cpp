// match-names PATTERN: prints each name from standard input that DOS's
// wildcard rule, as the non-DOS builds apply it, accepts for PATTERN.
#include <iostream>
#include <string>

#include "platform/platform.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: match-names PATTERN < names\n";
        return 2;
    }
    for (std::string name; std::getline(std::cin, name);)
        if (dos_name_matches(argv[1], name.c_str())) std::cout << name << '\n';
    return 0;
}
