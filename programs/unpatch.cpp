// unpatch: switches the set off, leaving its set file in place.
#include "marking/marking.h"

int main() {
    exit_with(run_marking(unpatch_mode));
}
