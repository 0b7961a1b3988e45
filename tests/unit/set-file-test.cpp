// The set file against its layout, for world files around every edit's edges.
#include <gtest/gtest.h>

#include "fake-platform.h"
#include "set-file-layout.h"

namespace {

// Neighbouring bytes differ by 37, and since 37 is odd the pattern repeats only after 256 bytes,
// so a shifted copy shows up. Offsets 324 and 328 hold 0xDF and 0x73, which neither marker
// matches.
std::string world_of_length(size_t length) {
    std::string world(length, '\0');
    for (size_t i = 0; i < length; ++i) world[i] = static_cast<char>(i * 37 + 11);
    return world;
}

class SetFile : public FakeTest {};
class SetFileLength : public FakeTest, public testing::WithParamInterface<size_t> {};

TEST_P(SetFileLength, EveryByteFollowsTheLayoutForBothMarkers) {
    for (const marking_mode& mode : {patch_mode, unpatch_mode}) {
        const std::string world = world_of_length(GetParam());
        // gtest has already called SetUp once before the body; this repeats it for each mode.
        SetUp();
        fake.files = {{"world.vis", world}};
        ASSERT_EQ(run_marking(mode, false), status_done);
        EXPECT_EQ(fake.bytes_of("qvn.vis"), expected_set_file(world, mode.set_marker));
        EXPECT_EQ(fake.bytes_of("world.vis"), world);
        EXPECT_EQ(fake.output, "");
    }
}

// Lengths sit either side of each edit's edge: 36 ends before the name and 40 just after it, 149
// loses only the title's final NUL, 324 and 328 each just miss a marker, and 513 exceeds the cut
// by one.
INSTANTIATE_TEST_SUITE_P(WorldLengths, SetFileLength,
                         testing::Values(0, 1, 36, 37, 38, 39, 40, 100, 149, 150, 300, 324, 325, 328, 329, 511,
                                         512, 513, 70000),
                         testing::PrintToStringParamName());

TEST_F(SetFile, HundredByteWorldHoldsNameAndFirst33TitleCharacters) {
    fake.files = {{"world.vis", world_of_length(100)}};
    run_marking(patch_mode, false);
    const std::string set_file = fake.bytes_of("qvn.vis");
    // Stops here on a short file, as substr(67) throws when 67 is past the end.
    ASSERT_EQ(set_file.size(), 100u);
    EXPECT_EQ(set_file.substr(36, 4), "QVN ");
    EXPECT_EQ(set_file.substr(67), "Quorvane by Tevrandi 1994 provide");
}

TEST_F(SetFile, FullWorldDiffersOnlyAtTheEdits) {
    const std::string world = world_of_length(512);
    fake.files = {{"world.vis", world}};
    run_marking(patch_mode, false);
    // Copied before the second run writes qvn.vis again.
    const std::string patched = fake.bytes_of("qvn.vis");
    run_marking(unpatch_mode, false);
    const std::string unpatched = fake.bytes_of("qvn.vis");
    ASSERT_EQ(patched.size(), 512u);
    for (size_t i = 0; i < 512; ++i) {
        // The title's 82 characters and its NUL fill 67 to 149.
        bool edited = (i >= 36 && i <= 39) || (i >= 67 && i <= 149) || i == 324 || i == 328;
        if (!edited) {
            EXPECT_EQ(patched[i], world[i]) << "offset " << i;
        }
        if (i != 324 && i != 328) {
            EXPECT_EQ(patched[i], unpatched[i]) << "offset " << i;
        }
    }
    EXPECT_EQ(patched[149], '\0');
    // Where char is signed, 0xAA would read as -86 without the cast.
    EXPECT_EQ(static_cast<unsigned char>(patched[324]), 0xAA);
    EXPECT_EQ(static_cast<unsigned char>(patched[328]), 0xAA);
    EXPECT_EQ(unpatched[324], '\0');
    EXPECT_EQ(unpatched[328], '\0');
}

TEST_F(SetFile, ExistingSetFileIsReplacedWhole) {
    // The old 600 bytes outlast the new 40, so an overwrite without truncation would leave x's
    // behind.
    fake.files = {{"world.vis", world_of_length(40)}, {"qvn.vis", std::string(600, 'x')}};
    run_marking(patch_mode, false);
    EXPECT_EQ(fake.bytes_of("qvn.vis"), expected_set_file(world_of_length(40), 0xAA));
}

}  // namespace
