// The command line as main hands it over (platform/main-arguments.cpp).
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

char program[] = "patch";
char help[] = "--help";
char environment[] = "HOME=/root";

// The program's own name is passed over; the rest come one a call.
TEST(MainArguments, AreTakenAfterTheProgramsName) {
    char* arguments[] = {program, help, nullptr};
    take_arguments(2, arguments);
    const char* argument = nullptr;
    ASSERT_TRUE(next_argument(argument));
    EXPECT_STREQ(argument, help);
    EXPECT_FALSE(next_argument(argument));
}

// A program started with no arguments at all, not even its name (execve with
// an empty list, on a system that lets it through): the null pointer that
// ends the list is its first entry, and what follows it in memory (the
// environment) is no argument.
TEST(MainArguments, EmptyListGivesNone) {
    char* arguments[] = {nullptr, environment, nullptr};
    take_arguments(0, arguments);
    const char* argument = nullptr;
    EXPECT_FALSE(next_argument(argument));
}

}  // namespace
