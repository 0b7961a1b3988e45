// The check over the fake directory: for each state of the set, the lines
// and status it gives, that it writes nothing, and that the run after it
// leaves nothing for a second check to report.
#include <gtest/gtest.h>

#include "fake-platform.h"

namespace {

// A run makes a 512-byte set file from these 600 bytes: set_file_longer appends one byte to it and
// expects the difference at offset 512. Changing the length or the fill can shift the offsets
// written out in the expected lines below.
const std::string world(600, 'w');
// 48 is neither the patched stamp, 170, nor the unpatched one, 0, so the expected text tells an
// untouched file from one that a run has switched.
const std::string scenery = "S0123456789";  // offset 1 holds '0', 48

// One state of the directory and what the check must say of it. The state is built in three steps:
// files are laid down, switched_by runs over them, then alters the result.
struct check_case {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<fake_file> files;
    // Any text other than "patch" runs unpatch.
    const char* switched_by;        // the program run before the check, or nullptr
    // Works on the global fake, and is called even when switched_by is null, as set_file_refused
    // needs.
    std::function<void()> then;     // what happens to the directory after that run
    bool unpatch;                   // the check is unpatch's
    int status;
    // Compared whole, so the order of the lines and the last line feed count too.
    std::string output;
};

// The name must be in the directory already, since the result of find is used without a test for
// null.
std::string& bytes(const char* name) {
    return fake.find(name)->bytes;
}

// The rows copy world and scenery while they are initialised, so those two must stay defined
// above. The lambdas touch fake only once a test calls them. In half_unswitched, patch stamps both
// files with 170 and the lambda zeroes the first, so unpatch's check finds 1 of 2 still patched.
const check_case cases[] = {
    {"on", {{"world.vis", world}, {"ABC-QVN1.BGL", scenery}, {"ABC-QVN3.BGL", scenery}}, "patch", nullptr, false,
     status_done, "ABC-QVN1.BGL is patched\nABC-QVN3.BGL: passed over (eighth character 3)\nThe set is on\n"},
    {"off", {{"world.vis", world}, {"ABC-QVN1.BGL", scenery}}, "unpatch", nullptr, true, status_done,
     "ABC-QVN1.BGL is unpatched\nThe set is off\n"},
    {"off_checked_by_patch", {{"world.vis", world}, {"ABC-QVN1.BGL", scenery}}, "unpatch", nullptr, false,
     status_would_change,
     "Would write QVN.VIS: it differs at offset 324\nWould patch ABC-QVN1.BGL: offset 1 holds 0\n"
     "The set is not on: 0 of 1 scenery files patched\n"},
    {"never_switched", {{"world.vis", world}, {"ABC-QVN1.BGL", scenery}}, nullptr, nullptr, false,
     status_would_change,
     "Would write QVN.VIS: there is none\nWould patch ABC-QVN1.BGL: offset 1 holds 48\n"
     "The set is not on: 0 of 1 scenery files patched\n"},
    {"half_switched", {{"world.vis", world}, {"ABC-QVN1.BGL", scenery}, {"ABC-QVN2.BGL", scenery}}, "patch",
     [] { bytes("ABC-QVN2.BGL") = scenery; }, false, status_would_change,
     "ABC-QVN1.BGL is patched\nWould patch ABC-QVN2.BGL: offset 1 holds 48\n"
     "The set is not on: 1 of 2 scenery files patched\n"},
    {"half_unswitched", {{"world.vis", world}, {"ABC-QVN1.BGL", scenery}, {"ABC-QVN2.BGL", scenery}}, "patch",
     [] { bytes("ABC-QVN1.BGL")[1] = '\0'; }, true, status_would_change,
     "Would write QVN.VIS: it differs at offset 324\nABC-QVN1.BGL is unpatched\n"
     "Would unpatch ABC-QVN2.BGL: offset 1 holds 170\nThe set is not off: 1 of 2 scenery files patched\n"},
    {"set_file_from_another_world_file", {{"world.vis", world}}, "patch", [] { bytes("world.vis")[5] = 'x'; },
     false, status_would_change, "Would write QVN.VIS: it differs at offset 5\nThe set is not on: 0 of 0 scenery files patched\n"},
    {"set_file_shorter_than_the_world_file_gives", {{"world.vis", world}}, "patch",
     [] { bytes("qvn.vis").resize(300); }, false, status_would_change,
     "Would write QVN.VIS: it differs at offset 300\nThe set is not on: 0 of 0 scenery files patched\n"},
    {"set_file_longer", {{"world.vis", world}}, "patch", [] { bytes("qvn.vis") += "x"; }, false,
     status_would_change, "Would write QVN.VIS: it differs at offset 512\nThe set is not on: 0 of 0 scenery files patched\n"},
    {"scenery_with_another_byte_and_short_ones",
     {{"world.vis", world}, {"ABC-QVN1.BGL", scenery}, {"ABC-QVN2.BGL", "Z"}, {"ABC-QVN4.BGL", ""}}, "patch",
     [] {
         // 0x7F is the 127 of the expected line, a value that neither program writes.
         bytes("ABC-QVN1.BGL")[1] = '\x7f';
         // The patch run before this stamps offset 1 and so lengthens the file; putting the single
         // byte back makes it end before the stamp again.
         bytes("ABC-QVN2.BGL") = "Z";
         bytes("ABC-QVN4.BGL") = "";
     },
     false, status_would_change,
     "Would patch ABC-QVN1.BGL: offset 1 holds 127\nWould patch ABC-QVN2.BGL: it ends before offset 1\n"
     "Would patch ABC-QVN4.BGL: it ends before offset 1\nThe set is not on: 0 of 3 scenery files patched\n"},
    {"read_only_scenery", {{"world.vis", world}, {"ABC-QVN1.BGL", scenery}}, "patch",
     [] { fake.find("ABC-QVN1.BGL")->open = open_outcome::refused; }, false, status_done,
     "ABC-QVN1.BGL: passed over (not writable)\nThe set is on\n"},
    // What stops or fails a run stops or fails the check, with the run's words.
    {"no_world_file", {{"ABC-QVN1.BGL", scenery}}, nullptr, nullptr, false, status_world_not_opened,
     "World.VIS not found\n"},
    {"set_file_refused", {{"world.vis", world}, {"qvn.vis", "kept"}}, nullptr,
     [] { fake.find("qvn.vis")->open = open_outcome::refused; }, false, status_set_not_opened,
     "Unable to open QVN.VIS\n"},
    {"scenery_open_fails", {{"world.vis", world}, {"ABC-QVN1.BGL", scenery}}, "patch",
     [] { fake.find("ABC-QVN1.BGL")->open = open_outcome::fails; }, false, status_step_failed,
     "Unable to open ABC-QVN1.BGL\nThe set is on\n"},
    {"scenery_read_fails", {{"world.vis", world}, {"ABC-QVN1.BGL", scenery}}, "patch",
     [] { fake.find("ABC-QVN1.BGL")->read_fails = true; }, false, status_step_failed,
     "Unable to read ABC-QVN1.BGL\nThe set is on\n"},
};

class Check : public FakeTest, public testing::WithParamInterface<check_case> {};

// Clears the output and starts the arguments afresh but leaves the files alone, so successive
// calls work on one directory while fake.output holds the last run's lines only.
exit_status run_with(const program& program, std::vector<std::string> arguments) {
    fake.arguments = std::move(arguments);
    fake.arguments_taken = 0;
    fake.output.clear();
    return run_program(program);
}

TEST_P(Check, SaysWhatTheRunWouldChangeAndWritesNothing) {
    const check_case& c = GetParam();
    fake.files = {c.files.begin(), c.files.end()};
    // Has to come before writes_forbidden is set, because this run must write.
    if (c.switched_by) run_with(std::string(c.switched_by) == "patch" ? patch_program : unpatch_program, {});
    if (c.then) c.then();
    // Taken after the case's own change, so a difference later can come only from the check.
    // Comparing whole lists also catches a file added, removed or renamed.
    std::vector<std::string> before;
    for (const fake_file& file : fake.files) before.push_back(file.name + "=" + file.bytes);

    const program& checked = c.unpatch ? unpatch_program : patch_program;
    fake.writes_forbidden = true;
    EXPECT_EQ(run_with(checked, {"--check"}), c.status);
    EXPECT_EQ(fake.output, c.output);
    std::vector<std::string> after;
    for (const fake_file& file : fake.files) after.push_back(file.name + "=" + file.bytes);
    EXPECT_EQ(after, before);

    // The run then changes what the check named, and a second check finds nothing.
    if (c.status != status_done && c.status != status_would_change) return;
    // The directory is still as the case left it, so this run starts from the very state that the
    // check reported on.
    fake.writes_forbidden = false;
    EXPECT_EQ(run_with(checked, {}), status_done);
    fake.writes_forbidden = true;
    // On failure the output shows what the second check still found to change.
    EXPECT_EQ(run_with(checked, {"--check"}), status_done) << fake.output;
}

INSTANTIATE_TEST_SUITE_P(SetStates, Check, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<check_case>& info) { return info.param.name; });

// "/C" in either case is the check where slashes are options.
TEST_F(FakeTest, SlashCIsTheCheck) {
    for (const char* option : {"/C", "/c"}) {
        // A new system for each option keeps the first pass from affecting the second.
        fake = fake_system{};
        fake.files = {{"world.vis", world}};
        fake.writes_forbidden = true;
        // With no set file in the directory, a check that is recognised must report a change;
        // elsewhere the same argument is unknown and gives the usage status.
        EXPECT_EQ(run_with(patch_program, {option}), slash_options_taken ? status_would_change : status_usage)
            << option;
    }
}

}  // namespace
