// The DOS platform file, compiled for the host, against the fake DOS: what
// DOSBox cannot show (read-only files, a full disk) and how the calls are made.
#include <gtest/gtest.h>

#include "fake-dos.h"

namespace {

const std::string world(600, 'w');
const std::string scenery = "S0123456789";
const marking_mode patch = {0xAA, "Patching %s\n"};

std::string bytes_of(const std::string& name) {
    for (const dos_file& file : fake_dos.files)
        if (file.name == name) return file.bytes;
    return "<absent>";
}

void directory(std::deque<dos_file> files, size_t disk_free = 1 << 20) {
    fake_dos.files = std::move(files);
    fake_dos.disk_free = disk_free;
}

TEST(DosPlatform, StampsWithCrLfLinesAndSearchesWithAttributeZero) {
    directory({{"WORLD.VIS", world}, {"ABC-QVN1.BGL", scenery}, {"ABC-QVN2.BGL", scenery, dos_hidden},
               {"ABC-QVN4.BGL", scenery, dos_system}, {"ABC-QVN5.BGL", scenery, dos_archive}});
    EXPECT_EQ(run_on_fake_dos(patch), status_done);
    EXPECT_EQ(fake_dos.console, "Patching ABC-QVN1.BGL\r\nPatching ABC-QVN5.BGL\r\n");
    EXPECT_EQ(fake_dos.search_pattern, "?\?\?-qvn?.bgl");
    EXPECT_EQ(fake_dos.search_attribute, 0u);
    EXPECT_EQ(bytes_of("ABC-QVN1.BGL"), "S\xAA" "123456789");
    EXPECT_EQ(bytes_of("ABC-QVN2.BGL"), scenery);
    EXPECT_EQ(bytes_of("QVN.VIS").size(), 512u);
}

TEST(DosPlatform, ReadOnlySceneryFileIsPassedOverSilently) {
    directory({{"WORLD.VIS", world}, {"ABC-QVN1.BGL", scenery, dos_read_only}, {"ABC-QVN.BGL", scenery}});
    EXPECT_EQ(run_on_fake_dos(patch), status_done);
    EXPECT_EQ(fake_dos.console, "Patching ABC-QVN.BGL\r\n");
    EXPECT_EQ(bytes_of("ABC-QVN1.BGL"), scenery);
}

TEST(DosPlatform, ReadOnlySetFileEndsWithStatusTwo) {
    directory({{"WORLD.VIS", world}, {"QVN.VIS", "kept", dos_read_only}, {"ABC-QVN1.BGL", scenery}});
    EXPECT_EQ(run_on_fake_dos(patch), status_set_not_opened);
    EXPECT_EQ(fake_dos.console, "Unable to open QVN.VIS\r\n");
    EXPECT_EQ(bytes_of("QVN.VIS"), "kept");
    EXPECT_EQ(bytes_of("ABC-QVN1.BGL"), scenery);
}

TEST(DosPlatform, MissingWorldFileEndsWithStatusOne) {
    directory({{"ABC-QVN1.BGL", scenery}});
    EXPECT_EQ(run_on_fake_dos(patch), status_world_not_found);
    EXPECT_EQ(fake_dos.console, "World.VIS not found\r\n");
    EXPECT_EQ(bytes_of("QVN.VIS"), "<absent>");
}

TEST(DosPlatform, FullDiskIsReported) {
    // 100 bytes free: the set file gets 100 of its 512, the empty scenery file nothing.
    directory({{"WORLD.VIS", world}, {"ABC-QVN1.BGL", scenery}, {"ABC-QVN2.BGL", ""}}, 100);
    EXPECT_EQ(run_on_fake_dos(patch), status_step_failed);
    EXPECT_EQ(fake_dos.console,
              "Unable to write QVN.VIS\r\nPatching ABC-QVN1.BGL\r\nPatching ABC-QVN2.BGL\r\n"
              "Unable to write ABC-QVN2.BGL\r\n");
    EXPECT_EQ(bytes_of("ABC-QVN1.BGL"), "S\xAA" "123456789");
}

TEST(DosPlatform, ShortSceneryFilesGetNoDiskGarbage) {
    directory({{"WORLD.VIS", world}, {"ABC-QVN1.BGL", ""}, {"ABC-QVN2.BGL", "Z"}});
    EXPECT_EQ(run_on_fake_dos(patch), status_done);
    EXPECT_EQ(bytes_of("ABC-QVN1.BGL"), std::string("\0\xAA", 2));
    EXPECT_EQ(bytes_of("ABC-QVN2.BGL"), "Z\xAA");
}

TEST(DosPlatform, EmptyWorldFileMakesNoWriteOfNoBytes) {
    directory({{"WORLD.VIS", ""}, {"QVN.VIS", "old"}});
    EXPECT_EQ(run_on_fake_dos(patch), status_done);
    EXPECT_EQ(bytes_of("QVN.VIS"), "");
    for (const std::string& call : fake_dos.calls) EXPECT_NE(call, "write 0");
}

TEST(DosPlatform, WorldFileCloseFailureEndsWith255) {
    directory({{"WORLD.VIS", world}});
    fake_dos.files[0].close_fails = true;
    EXPECT_EQ(run_on_fake_dos(patch), status_world_close_failed);
}

}  // namespace
