// patch: switches the set on.
#include "marking/marking.h"

int main() {
    run_marking({0xAA, "Patching %s\n"});
}
