# Every warning is an error in the project's own code; each of its targets
# links warnings (GoogleTest, built here from its sources for another
# processor, does not).
include_guard(GLOBAL)
add_library(warnings INTERFACE)
target_compile_options(warnings INTERFACE -Wall -Wextra -Werror)
