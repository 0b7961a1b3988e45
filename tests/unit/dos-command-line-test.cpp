// The command line on DOS: the tail's first word "/?" asks for help and
// touches nothing, "/C" for the check; anything else is ignored, as DOS
// programs do.
#include <gtest/gtest.h>

#include "fake-dos.h"

namespace {

struct tail_case {
    const char* tail;
    command asked;  // command_run, command_help or command_check
};

void PrintTo(const tail_case& c, std::ostream* out) {
    *out << '"' << c.tail << '"';
}

// The longest tails DOS passes: 126 characters and the CR.
const std::string longest_help_tail = " /? " + std::string(122, 'Y');
const std::string longest_word_tail = " /?" + std::string(123, 'Y');

class DosCommandTail : public testing::TestWithParam<tail_case> {};

TEST_P(DosCommandTail, OnlyAFirstWordSlashQuestionMarkOrCIsAnOption) {
    fake_dos = fake_dos_state{};  // nothing left from an earlier test: a full drive, a failing call
    fake_dos.files = {{"WORLD.VIS", std::string(600, 'w')}, {"ABC-QVN1.BGL", "S0123456789"}};
    fake_dos.command_tail = GetParam().tail;
    fake_dos.check_mode = GetParam().asked == command_check;
    const int status = run_program_on_fake_dos(patch_program);
    if (GetParam().asked == command_help) {
        EXPECT_EQ(status, status_done);
        for (const std::string& call : fake_dos.calls) EXPECT_EQ(call.rfind("write ", 0), 0u) << call;
        EXPECT_EQ(fake_dos.console.substr(0, 10), std::string(patch_help).substr(0, 10));
        EXPECT_EQ(fake_dos.files.size(), 2u);
    } else if (GetParam().asked == command_check) {
        EXPECT_EQ(status, status_would_change);
        EXPECT_EQ(fake_dos.console, "Would write QVN.VIS: there is none\r\n"
                                    "Would patch ABC-QVN1.BGL: offset 1 holds 48\r\n"
                                    "The set is not on: 0 of 1 scenery files patched\r\n");
        EXPECT_EQ(fake_dos.files.size(), 2u);
    } else {
        EXPECT_EQ(status, status_done);
        EXPECT_EQ(fake_dos.console, "Patching ABC-QVN1.BGL\r\n");
    }
}

const command run = command_run, help = command_help, check = command_check;

INSTANTIATE_TEST_SUITE_P(Tails, DosCommandTail,
                         testing::Values(tail_case{"", run}, tail_case{" /?", help}, tail_case{"/?", help},
                                         tail_case{"  /? QVN.VIS", help}, tail_case{" /?x", run},
                                         tail_case{" --help", run}, tail_case{" -h /?", run},
                                         tail_case{" ", run}, tail_case{"    ", run},
                                         tail_case{"\t/?", help}, tail_case{" \t /? x", help},
                                         tail_case{" /h", run}, tail_case{longest_help_tail.c_str(), help},
                                         tail_case{longest_word_tail.c_str(), run}, tail_case{" /C", check},
                                         tail_case{"/c QVN.VIS", check}, tail_case{" /CC", run},
                                         tail_case{" /X", run}, tail_case{" x /C", run}));

}  // namespace
