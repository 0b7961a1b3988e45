// The run and the marking pass through the fake directory: statuses, lines,
// what is opened and every fault path.
#include <gtest/gtest.h>

#include <functional>

#include "fake-platform.h"

namespace {

const std::string world(600, 'w');
const std::string scenery = "S0123456789";

std::string stamped(std::string bytes, char marker) {
    if (bytes.size() < 2) bytes.resize(2, '\0');
    bytes[1] = marker;
    return bytes;
}

void two_scenery_files() {
    fake.files = {{"world.vis", world}, {"ABC-QVN1.BGL", scenery}, {"ABC-QVN.BGL", scenery}};
}

TEST(Run, CompleteRunStampsInSearchOrder) {
    two_scenery_files();
    EXPECT_EQ(run_fake(patch_mode), status_done);
    EXPECT_EQ(fake.output, "Patching ABC-QVN1.BGL\nPatching ABC-QVN.BGL\n");
    EXPECT_EQ(fake.bytes_of("ABC-QVN1.BGL"), stamped(scenery, '\xAA'));
    EXPECT_EQ(fake.bytes_of("ABC-QVN.BGL"), stamped(scenery, '\xAA'));
    EXPECT_EQ(fake.open_handles, 0);

    EXPECT_EQ(run_fake(unpatch_mode), status_done);
    EXPECT_EQ(fake.output, "Unpatching ABC-QVN1.BGL\nUnpatching ABC-QVN.BGL\n");
    EXPECT_EQ(fake.bytes_of("ABC-QVN1.BGL"), stamped(scenery, '\0'));
}

TEST(Run, SearchesForTheScenerySpellingOfThePattern) {
    two_scenery_files();
    run_fake(patch_mode);
    const char expected[] = {'?', '?', '?', '-', 'q', 'v', 'n', '?', '.', 'b', 'g', 'l'};
    EXPECT_EQ(fake.search_pattern, std::string(expected, sizeof expected));
}

TEST(Run, EighthCharacterThreeIsNeverOpened) {
    fake.files = {{"world.vis", world}, {"ABC-QVN3.BGL", scenery}, {"XYZ-QVN4.BGL", scenery}};
    run_fake(patch_mode);
    EXPECT_EQ(fake.output, "Patching XYZ-QVN4.BGL\n");
    EXPECT_EQ(fake.opened, (std::vector<std::string>{"world.vis", "qvn.vis", "XYZ-QVN4.BGL"}));
    EXPECT_EQ(fake.bytes_of("ABC-QVN3.BGL"), scenery);
}

TEST(Run, ShortSceneryFilesBecomeTwoBytesKeepingTheirFirst) {
    fake.files = {{"world.vis", world}, {"ABC-QVN1.BGL", ""}, {"ABC-QVN2.BGL", "Z"}};
    run_fake(patch_mode);
    EXPECT_EQ(fake.bytes_of("ABC-QVN1.BGL"), std::string("\0\xAA", 2));
    EXPECT_EQ(fake.bytes_of("ABC-QVN2.BGL"), "Z\xAA");
}

TEST(Run, MissingWorldFileCreatesAndTouchesNothing) {
    fake.files = {{"qvn.vis", "old"}, {"ABC-QVN1.BGL", scenery}};
    EXPECT_EQ(run_fake(patch_mode), status_world_not_found);
    EXPECT_EQ(fake.output, "World.VIS not found\n");
    EXPECT_TRUE(fake.opened.empty());
    EXPECT_EQ(fake.bytes_of("qvn.vis"), "old");
}

TEST(Run, SetFileThatWillNotOpenStampsNothing) {
    two_scenery_files();
    fake.set_file_opens = false;
    EXPECT_EQ(run_fake(patch_mode), status_set_not_opened);
    fake.set_file_opens = true;
    EXPECT_EQ(fake.output, "Unable to open QVN.VIS\n");
    EXPECT_EQ(fake.opened, (std::vector<std::string>{"world.vis"}));
    EXPECT_EQ(fake.bytes_of("ABC-QVN1.BGL"), scenery);
}

// Each fault keeps the run going through every step and ends it with its status.
struct fault_case {
    const char* what;
    std::function<void()> arrange;
    std::string output;
    int status;
};

void PrintTo(const fault_case& fault, std::ostream* out) {
    *out << fault.what;
}

class Fault : public testing::TestWithParam<fault_case> {};

TEST_P(Fault, IsReportedAndTheRunGoesOn) {
    two_scenery_files();
    GetParam().arrange();
    EXPECT_EQ(run_fake(patch_mode), GetParam().status);
    EXPECT_EQ(fake.output, GetParam().output);
    EXPECT_EQ(fake.bytes_of("ABC-QVN.BGL"), stamped(scenery, '\xAA')) << "the last file is still stamped";
    EXPECT_EQ(fake.open_handles, 0);
}

const std::string both_lines = "Patching ABC-QVN1.BGL\nPatching ABC-QVN.BGL\n";

INSTANTIATE_TEST_SUITE_P(
    Faults, Fault,
    testing::Values(
        fault_case{"world_read_error", [] { fake.find("world.vis")->read_fails = true; },
                   "Unable to read WORLD.VIS\n" + both_lines, status_step_failed},
        fault_case{"set_file_short_write", [] { fake.files.push_back({"qvn.vis", "", true, false, true}); },
                   "Unable to write QVN.VIS\n" + both_lines, status_step_failed},
        fault_case{"set_file_close", [] { fake.files.push_back({"qvn.vis", "", true, false, false, true}); },
                   "Unable to write QVN.VIS\n" + both_lines, status_step_failed},
        fault_case{"scenery_write", [] { fake.find("ABC-QVN1.BGL")->write_short = true; },
                   "Patching ABC-QVN1.BGL\nUnable to write ABC-QVN1.BGL\nPatching ABC-QVN.BGL\n",
                   status_step_failed},
        fault_case{"scenery_close", [] { fake.find("ABC-QVN1.BGL")->close_fails = true; },
                   "Patching ABC-QVN1.BGL\nUnable to write ABC-QVN1.BGL\nPatching ABC-QVN.BGL\n",
                   status_step_failed},
        fault_case{"scenery_refuses_to_open", [] { fake.find("ABC-QVN1.BGL")->opens = false; },
                   "Patching ABC-QVN.BGL\n", status_done},
        fault_case{"scenery_open_fails", [] { fake.find("ABC-QVN1.BGL")->open_fails = true; },
                   "Unable to open ABC-QVN1.BGL\nPatching ABC-QVN.BGL\n", status_step_failed},
        fault_case{"world_close", [] { fake.find("world.vis")->close_fails = true; }, both_lines,
                   status_world_close_failed}),
    [](const testing::TestParamInfo<fault_case>& info) { return info.param.what; });

// A search that fails ends the pass; what was stamped and the set file stay.
TEST(Fault, FailedSearchIsReported) {
    for (int yielded : {0, 1}) {
        two_scenery_files();
        fake.search_fails_after = yielded;
        EXPECT_EQ(run_fake(patch_mode), status_step_failed);
        fake.search_fails_after = -1;
        EXPECT_EQ(fake.output, (yielded ? "Patching ABC-QVN1.BGL\n" : "") + std::string("Unable to read the directory\n"));
        EXPECT_EQ(fake.bytes_of("qvn.vis").size(), 512u);
        EXPECT_EQ(fake.bytes_of("ABC-QVN.BGL"), scenery);
        EXPECT_EQ(fake.open_handles, 0);
    }
}

TEST(Fault, WorldReadErrorKeepsWhatWasRead) {
    fake.files = {{"world.vis", std::string(30, 'w')}};
    fake.find("world.vis")->read_fails = true;
    run_fake(patch_mode);
    EXPECT_EQ(fake.bytes_of("qvn.vis"), std::string(29, 'w'));
}

}  // namespace
