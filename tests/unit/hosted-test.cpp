// What the hosted systems share (platform/hosted.cpp), over the fake
// directory's primitives: where output may go, how it is written, the
// search and the case of a created file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "fake-platform.h"
#include "platform/hosted.h"

namespace {

const std::string world(600, 'w');
const std::string scenery = "S0123456789";

std::string stamped(std::string bytes) {
    bytes[1] = '\xAA';
    return bytes;
}

// A directory of the world file, a log and scenery files of every kind the
// run meets: stamped, refused (read-only), passed over for its '3', and a
// second name for the first.
void directory_of_every_kind() {
    fake.files = {{"world.vis", world},         {"qvn.vis", "old set file"},  {"LOG.TXT", ""},
                  {"ABC-QVN1.BGL", scenery},    {"ROX-QVN1.BGL", scenery},     {"ABC-QVN3.BGL", scenery},
                  {"LINK.TXT", ""},             {"LAT-QVN.BGL", scenery}};
    fake.find("ROX-QVN1.BGL")->open = open_outcome::refused;
    fake.find("LINK.TXT")->hard_link_to = "LAT-QVN.BGL";
}

const std::string every_line = "Patching ABC-QVN1.BGL\nPatching LAT-QVN.BGL\n";

// Output's state is the process's, as in a program: each test runs in a
// process of its own, which then flushes what output holds, as exit_with
// does, and reports by its status whether every expectation held.
class Hosted : public FakeTest {
protected:
    void in_own_process(const std::function<void()>& body) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            body();
            _exit(HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "expectations failed in the test's process";
    }
};

// A run to its end, output flushed as exit_with flushes it.
exit_status whole_run() {
    exit_status status = run_marking(patch_mode, false);
    output_flush();
    return status;
}

const std::string waiting_line = "Waiting for another run to finish\n";

// Output into any file of the set, or the world file, or the set file,
// under any of its names, is dropped before its first line, the waiting
// line too, which comes before the run opens any file but the world file:
// the pass's order and whether it ever opens that file do not matter.
TEST_F(Hosted, OutputIntoAFileOfTheSetGetsNothing) {
    const struct {
        const char* output_into;
        std::string output;
    } cases[] = {{"world.vis", ""},    {"qvn.vis", ""},     {"ABC-QVN1.BGL", ""}, {"ROX-QVN1.BGL", ""},
                 {"ABC-QVN3.BGL", ""}, {"LAT-QVN.BGL", ""}, {"LINK.TXT", ""},     {"LOG.TXT", waiting_line + every_line}};
    for (const auto& c : cases) {
        SetUp();
        in_own_process([&] {
            directory_of_every_kind();
            fake.lock_outcome = lock_busy;
            fake.output_into = c.output_into;
            const std::string before = fake.bytes_of(c.output_into);
            EXPECT_EQ(whole_run(), status_done) << c.output_into;
            EXPECT_EQ(fake.output, c.output) << c.output_into;
            if (c.output.empty()) {
                std::string expected = before;
                if (std::string(c.output_into) == "ABC-QVN1.BGL" || std::string(c.output_into) == "LAT-QVN.BGL" ||
                    std::string(c.output_into) == "LINK.TXT")
                    expected = stamped(before);
                if (std::string(c.output_into) == "qvn.vis") expected = fake.bytes_of("qvn.vis");
                EXPECT_EQ(fake.bytes_of(c.output_into), expected) << c.output_into;
            }
            EXPECT_EQ(fake.bytes_of("LAT-QVN.BGL"), stamped(scenery)) << c.output_into;
        });
    }
}

// Output into a file costs one look-up per entry whose name the run refuses
// output into, up to the one that is it, and none for any other name; what
// the listing tells of an entry decides nothing.
TEST_F(Hosted, EachRefusedNameIsLookedUpUntilOneIsTheOutput) {
    const struct {
        const char* output_into;
        unsigned lookups;
        bool dropped;
    } cases[] = {{"LOG.TXT", 6, false}, {"LINK.TXT", 6, true}, {"ABC-QVN1.BGL", 3, true}, {"world.vis", 1, true}};
    for (const auto& c : cases) {
        SetUp();
        in_own_process([&] {
            directory_of_every_kind();
            fake.output_into = c.output_into;
            whole_run();
            EXPECT_EQ(fake.identity_lookups, c.lookups) << c.output_into;
            EXPECT_EQ(fake.output.empty(), c.dropped) << c.output_into;
        });
    }
}

// A log renamed over the world file while the run waits (mv LOG.TXT
// WORLD.VIS) is the file the run opens after the wait: the output's file, as
// the look before the first line found it, gets nothing more.
TEST_F(Hosted, LogRenamedOverTheWorldFileWhileTheRunWaitsGetsNothingMore) {
    in_own_process([] {
        directory_of_every_kind();
        fake.output_into = "LOG.TXT";
        fake.lock_outcome = lock_busy;
        fake.while_waiting = [] {
            fake.find("world.vis")->name = "old";
            fake.find("LOG.TXT")->name = "world.vis";
        };
        EXPECT_EQ(whole_run(), status_done);
        EXPECT_EQ(fake.output, waiting_line);
        EXPECT_EQ(fake.bytes_of("ABC-QVN1.BGL"), stamped(scenery));
    });
}

// An entry whose look-up cannot tell which file it gives may give the
// output's: output is dropped. One that gives no file (a link to nothing) is
// not the output's file: the log gets every line.
TEST_F(Hosted, EntryThatCannotBeLookedUpMayBeTheOutput) {
    const struct {
        bool fake_file::*lookup;
        std::string output;
    } cases[] = {{&fake_file::lookup_fails, ""}, {&fake_file::dangling, every_line}};
    for (const auto& c : cases) {
        SetUp();
        in_own_process([&] {
            directory_of_every_kind();
            fake.find("ROX-QVN1.BGL")->*c.lookup = true;
            fake.output_into = "LOG.TXT";
            whole_run();
            EXPECT_EQ(fake.output, c.output);
        });
    }
}

// A file of the set may be on another volume than the directory: an overlay
// of two file systems gives each file its layer's; the world file may be a
// link to a file elsewhere. Output into it gets nothing, the waiting line neither,
// while a log elsewhere that shares an index number with a file of the set
// gets every line.
TEST_F(Hosted, OutputOnAnotherVolumeIsDroppedOnlyIntoAFileOfTheSet) {
    const struct {
        const char* output_into;
        const char* index_of;
        std::string output;
    } cases[] = {{"ABC-QVN3.BGL", "", ""},
                 {"world.vis", "", ""},
                 {"LOG.TXT", "ABC-QVN3.BGL", waiting_line + every_line}};
    for (const auto& c : cases) {
        SetUp();
        in_own_process([&] {
            directory_of_every_kind();
            fake_file* file = fake.find(c.output_into);
            file->volume = 2;
            file->index_of = c.index_of;
            fake.lock_outcome = lock_busy;
            fake.output_into = c.output_into;
            const std::string before = file->bytes;
            whole_run();
            EXPECT_EQ(fake.output, c.output) << c.output_into;
            EXPECT_EQ(fake.bytes_of(c.output_into), before + c.output) << c.output_into;
        });
    }
}

// Standard output that the system cannot tell might be a file of the set.
TEST_F(Hosted, OutputThatCannotBeToldIsDropped) {
    in_own_process([] {
        directory_of_every_kind();
        fake.output_kind_unknown = true;
        EXPECT_EQ(whole_run(), status_done);
        EXPECT_EQ(fake.output, "");
    });
}

// A directory that cannot be read might hold the output under a scenery
// name: output on its volume is dropped; a file on another volume is no
// entry of it.
TEST_F(Hosted, UnreadableDirectoryDropsOutputOnItsVolume) {
    for (bool other_volume : {false, true}) {
        SetUp();
        in_own_process([&] {
            directory_of_every_kind();
            fake.output_into = "LOG.TXT";
            fake.output_on_other_volume = other_volume;
            fake.listing_fails_after = 1;
            EXPECT_EQ(whole_run(), status_step_failed);
            EXPECT_EQ(fake.output, other_volume ? "Unable to read the directory\n" : "") << other_volume;
        });
    }
}

// Output into a file is written as the run goes, a full buffer at a time
// and up to its last line end: memory stays the buffer's, and a reader of
// the log never sees half a line.
TEST_F(Hosted, OutputIntoAFileIsWrittenInWholeLinesAsTheRunGoes) {
    in_own_process([] {
        fake.files = {{"world.vis", world}, {"LOG.TXT", ""}};
        for (int i = 0; i < 10000; ++i) fake.files.push_back({std::to_string(100 + i % 900) + "-QVN" +
                                                              "ABCDEFGHIJKL"[i / 900] + ".BGL", scenery});
        fake.output_into = "LOG.TXT";
        whole_run();
        ASSERT_GT(fake.writes.size(), 2u);
        for (size_t i = 0; i + 1 < fake.writes.size(); ++i) {
            EXPECT_LE(fake.writes[i].size(), size_t{1} << 16);
            EXPECT_EQ(fake.writes[i].back(), '\n') << "write " << i;
        }
        EXPECT_EQ(fake.bytes_of("LOG.TXT").size(), 10000 * std::string("Patching 100-QVNA.BGL\n").size());
    });
}

// A terminal gets each line as it ends; a write that takes part of what it
// is given is asked again for the rest.
TEST_F(Hosted, TerminalGetsEachLineAndShortWritesAreAskedAgain) {
    in_own_process([] {
        fake.files = {{"world.vis", world}, {"ABC-QVN1.BGL", scenery}, {"ABC-QVN.BGL", scenery}};
        fake.output_is_terminal = true;
        fake.write_limit = 5;
        whole_run();
        EXPECT_EQ(fake.output, "Patching ABC-QVN1.BGL\nPatching ABC-QVN.BGL\n");
        EXPECT_EQ(fake.writes.size(), 2 * 5u) << "22 and 21 bytes, five at a time, each line on its own";
    });
}

TEST_F(Hosted, OutputThatFailsIsAFailureOfTheFlush) {
    in_own_process([] {
        output("x\n", 2);
        EXPECT_TRUE(output_flush());
        fake.output_fails = true;
        output("y\n", 2);
        EXPECT_FALSE(output_flush());
    });
}

// The usage error goes to standard error, the help to standard output.
TEST_F(Hosted, UsageErrorGoesToStandardError) {
    in_own_process([] {
        fake.arguments = {"--bogus"};
        EXPECT_EQ(run_program(patch_program), status_usage);
        output_flush();
        EXPECT_EQ(fake.output, "");
        EXPECT_EQ(fake.error_output, "qvn-patch: unknown argument --bogus (see qvn-patch --help)\n");
    });
}

// A read that delivers less than asked is asked again until it has the count
// or the file ends; an error after a piece fails the read, got counting what
// came before it.
TEST_F(Hosted, ShortReadsAreAskedAgainUntilTheCountOrTheEnd) {
    const struct {
        unsigned count;
        bool fails;
        bool read;
        unsigned got;
        unsigned calls;
    } cases[] = {{10, false, true, 10, 4}, {7, false, true, 7, 3}, {20, false, true, 10, 5}, {10, true, false, 3, 2}};
    for (const auto& c : cases) {
        fake = fake_system{};
        fake.run_begun = true;
        fake.read_piece = 3;
        fake.files = {{"WORLD.VIS", "0123456789"}};
        fake.find("WORLD.VIS")->read_fails = c.fails;
        file_identity identity;
        file_ref file = file_open_to_read("WORLD.VIS", identity);
        ASSERT_TRUE(is_open(file));
        char buffer[20] = {};
        unsigned got = 0;
        EXPECT_EQ(file_read(file, buffer, c.count, got), c.read) << c.count;
        EXPECT_EQ(got, c.got) << c.count;
        EXPECT_EQ(std::string(buffer, got), std::string("0123456789").substr(0, c.got));
        EXPECT_EQ(fake.read_calls, c.calls) << c.count;
    }
}

// The search keeps ordinary files that match, in the directory's order.
TEST_F(Hosted, SearchKeepsOrdinaryMatchingFiles) {
    in_own_process([] {
        fake.files = {{"ABC-QVN1.BGL", ""}, {"DIR-QVN1.BGL", ""}, {"abc-qvn2.bgl", ""}, {"AB-QVN1.BGL", ""}};
        fake.find("DIR-QVN1.BGL")->open = open_outcome::absent;
        std::vector<std::string> found;
        found_name name;
        const dos_pattern scenery = "?\?\?-qvn?.bgl";
        for (search_result r = search_first(&scenery, name); r == search_found; r = search_next(name))
            found.push_back(name.text);
        EXPECT_EQ(found, (std::vector<std::string>{"ABC-QVN1.BGL", "abc-qvn2.bgl"}));
    });
}

// A created file takes the case the world file's entry has.
TEST(CreatedFileCase, FollowsTheWorldFilesEntry) {
    const struct {
        const char* world;
        const char* created;
    } cases[] = {{"WORLD.VIS", "QVN.VIS"}, {"world.vis", "qvn.vis"}, {"World.VIS", "qvn.vis"}};
    for (const auto& c : cases) {
        note_world_spelling(c.world);
        char spelling[13];
        ASSERT_TRUE(spelling_to_create("qvn.vis", spelling, sizeof spelling));
        EXPECT_STREQ(spelling, c.created) << c.world;
    }
    char small[7];
    EXPECT_FALSE(spelling_to_create("qvn.vis", small, sizeof small));
}

}  // namespace
