// The command line on DOS: the tail's first word "/?" asks for help and
// touches nothing; anything else is ignored, as DOS programs do.
#include <gtest/gtest.h>

#include "fake-dos.h"

namespace {

struct tail_case {
    const char* tail;
    bool help;
};

void PrintTo(const tail_case& c, std::ostream* out) {
    *out << '"' << c.tail << '"';
}

// The longest tails DOS passes: 126 characters and the CR.
const std::string longest_help_tail = " /? " + std::string(122, 'Y');
const std::string longest_word_tail = " /?" + std::string(123, 'Y');

class DosCommandTail : public testing::TestWithParam<tail_case> {};

TEST_P(DosCommandTail, OnlyAFirstWordSlashQuestionMarkIsHelp) {
    fake_dos = fake_dos_state{};  // nothing left from an earlier test: a full drive, a failing call
    fake_dos.files = {{"WORLD.VIS", std::string(600, 'w')}, {"ABC-QVN1.BGL", "S0123456789"}};
    fake_dos.command_tail = GetParam().tail;
    EXPECT_EQ(run_program_on_fake_dos(patch_program), status_done);
    if (GetParam().help) {
        for (const std::string& call : fake_dos.calls) EXPECT_EQ(call.rfind("write ", 0), 0u) << call;
        EXPECT_EQ(fake_dos.console.substr(0, 10), std::string(patch_help).substr(0, 10));
        EXPECT_EQ(fake_dos.files.size(), 2u);
    } else {
        EXPECT_EQ(fake_dos.console, "Patching ABC-QVN1.BGL\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Tails, DosCommandTail,
                         testing::Values(tail_case{"", false}, tail_case{" /?", true}, tail_case{"/?", true},
                                         tail_case{"  /? QVN.VIS", true}, tail_case{" /?x", false},
                                         tail_case{" --help", false}, tail_case{" -h /?", false},
                                         tail_case{" ", false}, tail_case{"    ", false},
                                         tail_case{"\t/?", true}, tail_case{" \t /? x", true},
                                         tail_case{" /h", false}, tail_case{longest_help_tail.c_str(), true},
                                         tail_case{longest_word_tail.c_str(), false}));

}  // namespace
