// unpatch: switches the set off, leaving its set file in place.
#include "marking/marking.h"

int main(int argc, char** argv) {
    take_arguments(argc, argv);
    exit_with(run_program(unpatch_program));
}
