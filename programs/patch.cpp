// patch: switches the set on.
#include "marking/marking.h"

int main() {
    exit_with(run_marking(patch_mode));
}
