// patch: switches the set on.
#include "marking/marking.h"

int main(int argc, char** argv) {
    take_arguments(argc, argv);
    exit_with(run_program(patch_program));
}
