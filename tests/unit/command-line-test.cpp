// The command line over the fake directory: help, the version and an unknown
// argument each touch nothing, with either system's conventions ("/?" asks
// for help, or is an argument like any other).
#include <gtest/gtest.h>

#include "fake-platform.h"

namespace {

const std::string world(600, 'w');
const std::string scenery = "S0123456789";

struct command_line_case {
    std::vector<std::string> arguments;
    int status;
    std::string output;  // on standard output, or for status_usage on standard error
};

class CommandLine : public FakeTest, public testing::WithParamInterface<command_line_case> {};

TEST_P(CommandLine, TouchesNothingUnlessItAsksForTheRun) {
    fake.files = {{"world.vis", world}, {"ABC-QVN1.BGL", scenery}};
    fake.arguments = GetParam().arguments;
    EXPECT_EQ(run_program(patch_program), GetParam().status);
    bool usage = GetParam().status == status_usage;
    EXPECT_EQ(usage ? fake.error_output : fake.output, GetParam().output);
    EXPECT_EQ(usage ? fake.output : fake.error_output, "");
    EXPECT_TRUE(fake.opened.empty());
    EXPECT_EQ(fake.bytes_of("qvn.vis"), "<absent>");
    EXPECT_EQ(fake.bytes_of("ABC-QVN1.BGL"), scenery);
}

// The help with the set's title in place of its "%s".
std::string help_of(const char* help) {
    std::string text = help;
    return text.replace(text.find("%s"), 2, set_title);
}

const std::string unknown_n = "qvn-patch: unknown argument -n (see qvn-patch --help)\n";

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    testing::Values(command_line_case{{"--help"}, status_done, help_of(patch_help)},
                    command_line_case{{"-h"}, status_done, help_of(patch_help)},
                    slash_options_taken ? command_line_case{{"/?"}, status_done, help_of(patch_help)}
                                        : command_line_case{{"/?"}, status_usage,
                                                            "qvn-patch: unknown argument /? (see qvn-patch --help)\n"},
                    command_line_case{{"--version"}, status_done, patch_version},
                    command_line_case{{"-n"}, status_usage, unknown_n},
                    command_line_case{{"--Help"}, status_usage,
                                      "qvn-patch: unknown argument --Help (see qvn-patch --help)\n"},
                    command_line_case{{""}, status_usage,
                                      "qvn-patch: unknown argument  (see qvn-patch --help)\n"},
                    command_line_case{{"--help", "--version"}, status_usage,
                                      "qvn-patch: unknown argument --version (see qvn-patch --help)\n"}));

// A help or version that cannot be written is not reported as done.
TEST_F(FakeTest, TextThatCannotBeWrittenIsAFailure) {
    fake.output_fails = true;
    for (const char* option : {"--help", "--version"}) {
        fake.arguments = {option};
        fake.arguments_taken = 0;
        EXPECT_EQ(run_program(patch_program), status_output_failed) << option;
    }
    EXPECT_TRUE(fake.opened.empty());
}

TEST_F(FakeTest, NoArgumentIsTheRun) {
    fake.files = {{"world.vis", world}, {"ABC-QVN1.BGL", scenery}};
    EXPECT_EQ(run_program(unpatch_program), status_done);
    EXPECT_EQ(fake.output, "Unpatching ABC-QVN1.BGL\n");
}

// Each help first says what the program does, then how it is called, every
// option named; the version names the program.
TEST(ProgramTexts, SayWhatEachProgramDoesAndHowItIsCalled) {
    struct texts { std::string name; const char* help; const char* version; const char* switches; };
    for (const texts& t : {texts{"qvn-patch", patch_help, patch_version, "on"},
                           texts{"qvn-unpatch", unpatch_help, unpatch_version, "off"}}) {
        const std::string opening = t.name + " switches the Quorvane scenery set " + t.switches + ".\n" +
                                    "Usage: " + t.name + " [--check | -h | --help | --version]\n";
        EXPECT_EQ(std::string(t.help).rfind(opening, 0), 0u) << t.help;
        EXPECT_NE(std::string(t.help).find("man " + t.name), std::string::npos) << t.help;
        EXPECT_EQ(std::string(t.version).rfind(t.name + " (qvn) ", 0), 0u) << t.version;
    }
}

}  // namespace
