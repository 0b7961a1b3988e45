// unpatch: switches the set off, leaving its set file in place.
#include "marking/marking.h"

int main() {
    run_marking({0x00, "Unpatching %s\n"});
}
