// The run and the marking pass through the fake directory: statuses, lines,
// what is opened, the rules on the run's own files and every fault path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "fake-platform.h"

namespace {

// Longer than the 512 bytes the tests expect in qvn.vis after a run, so a set file of that size
// shows that the length was limited and not just copied.
const std::string world(600, 'w');
const std::string scenery = "S0123456789";
const std::string both_lines = "Patching ABC-QVN1.BGL\nPatching ABC-QVN.BGL\n";

// The expected content after a run: the second byte becomes the marker and the rest stays.
// "S0123456789" with '\xAA' gives 'S', '\xAA', then "123456789"; content under two bytes is first
// filled up with zeros, so that index 1 exists.
std::string stamped(std::string bytes, char marker) {
    if (bytes.size() < 2) bytes.resize(2, '\0');
    bytes[1] = marker;
    return bytes;
}

class Run : public FakeTest {
protected:
    // The order matters twice: the search yields names in it, which fixes the order of the printed
    // lines, and the no_world_file case removes the first entry. There is no qvn.vis here, so a
    // run creates it unless the test adds one.
    void two_scenery_files() {
        fake.files = {{"world.vis", world}, {"ABC-QVN1.BGL", scenery}, {"ABC-QVN.BGL", scenery}};
    }
};

TEST_F(Run, CompleteRunStampsInSearchOrder) {
    two_scenery_files();
    EXPECT_EQ(run_marking(patch_mode, false), status_done);
    EXPECT_EQ(fake.output, both_lines);
    EXPECT_EQ(fake.bytes_of("ABC-QVN1.BGL"), stamped(scenery, '\xAA'));
    EXPECT_EQ(fake.bytes_of("ABC-QVN.BGL"), stamped(scenery, '\xAA'));
    EXPECT_EQ(fake.open_handles, 0);

    // The directory is kept and just the printed text is dropped, so the second run works on the
    // files that the first one stamped.
    fake.output.clear();
    EXPECT_EQ(run_marking(unpatch_mode, false), status_done);
    EXPECT_EQ(fake.output, "Unpatching ABC-QVN1.BGL\nUnpatching ABC-QVN.BGL\n");
    // Unpatching writes a zero byte; it does not bring back the '0' that stood there before the
    // first run.
    EXPECT_EQ(fake.bytes_of("ABC-QVN1.BGL"), stamped(scenery, '\0'));
}

TEST_F(Run, SearchesForTheScenerySpellingOfThePattern) {
    two_scenery_files();
    run_marking(patch_mode, false);
    // Spelled as single characters because two question marks and a hyphen in a string literal
    // form a trigraph in older language modes. The array has no terminating null, so its size is
    // the exact length, 12.
    const char expected[] = {'?', '?', '?', '-', 'q', 'v', 'n', '?', '.', 'b', 'g', 'l'};
    EXPECT_EQ(fake.search_pattern, std::string(expected, sizeof expected));
}

TEST_F(Run, EighthCharacterThreeIsNeverOpened) {
    // Both names match the pattern, whose last question mark is the eighth character: '3' in the
    // first name and '4' in the second. That character alone decides which of them is passed over.
    fake.files = {{"world.vis", world}, {"ABC-QVN3.BGL", scenery}, {"XYZ-QVN4.BGL", scenery}};
    run_marking(patch_mode, false);
    EXPECT_EQ(fake.output, "Patching XYZ-QVN4.BGL\n");
    EXPECT_EQ(fake.opened, (std::vector<std::string>{"world.vis", "qvn.vis", "XYZ-QVN4.BGL"}));
    EXPECT_EQ(fake.bytes_of("ABC-QVN3.BGL"), scenery);
}

TEST_F(Run, ShortSceneryFilesBecomeTwoBytesKeepingTheirFirst) {
    fake.files = {{"world.vis", world}, {"ABC-QVN1.BGL", ""}, {"ABC-QVN2.BGL", "Z"}};
    run_marking(patch_mode, false);
    // The length is given because the content starts with a null byte; without it the expected
    // string would be empty.
    EXPECT_EQ(fake.bytes_of("ABC-QVN1.BGL"), std::string("\0\xAA", 2));
    EXPECT_EQ(fake.bytes_of("ABC-QVN2.BGL"), "Z\xAA");
}

// A run over two scenery files with one thing arranged: what it prints and its status.
struct run_case {
    // Becomes part of the test's name through name_of, so it must be unique in its suite and hold
    // letters, digits and underscores.
    const char* what;
    // Runs after the test has set up its directory, so it can look up the entries there and change
    // them or add to them.
    std::function<void()> arrange;
    std::string output;
    int status;
};

// Found by the test library when it prints a parameter; without it a failure would show the raw
// bytes of the struct.
void PrintTo(const run_case& c, std::ostream* out) {
    *out << c.what;
}

std::string name_of(const testing::TestParamInfo<run_case>& info) {
    return info.param.what;
}

// A run that ends early stamps nothing.
class EarlyEnd : public Run, public testing::WithParamInterface<run_case> {};

TEST_P(EarlyEnd, StampsNothing) {
    two_scenery_files();
    // Added before arrange, since several cases look this entry up and change it.
    fake.files.push_back({"qvn.vis", "old set file"});
    GetParam().arrange();
    // Taken after arrange, which may remove an entry or turn it into a link, and before the run.
    // For a file that is gone both looks give "<absent>", so the comparison also shows that the
    // run did not create it.
    const std::string set_file = fake.bytes_of("qvn.vis"), world_file = fake.bytes_of("world.vis");
    EXPECT_EQ(run_marking(patch_mode, false), GetParam().status);
    EXPECT_EQ(fake.output, GetParam().output);
    EXPECT_EQ(fake.bytes_of("qvn.vis"), set_file);
    EXPECT_EQ(fake.bytes_of("world.vis"), world_file);
    EXPECT_EQ(fake.bytes_of("ABC-QVN1.BGL"), scenery);
    EXPECT_EQ(fake.bytes_of("ABC-QVN.BGL"), scenery);
}

// An absent world file and one that is not ordinary both count as not found, while a refused or
// failed open has a message of its own. The last two cases link the world file and the set file in
// either direction: both names then have one identity, and the run must stop before it rewrites
// the set file, or it would destroy the world file's content.
INSTANTIATE_TEST_SUITE_P(
    Runs, EarlyEnd,
    testing::Values(
        run_case{"no_world_file", [] { fake.files.erase(fake.files.begin()); }, "World.VIS not found\n",
                       status_world_not_opened},
        run_case{"world_file_not_ordinary", [] { fake.find("world.vis")->open = open_outcome::absent; },
                       "World.VIS not found\n", status_world_not_opened},
        run_case{"world_file_refuses", [] { fake.find("world.vis")->open = open_outcome::refused; },
                       "Unable to open WORLD.VIS\n", status_world_not_opened},
        run_case{"world_file_fails", [] { fake.find("world.vis")->open = open_outcome::fails; },
                       "Unable to open WORLD.VIS\n", status_world_not_opened},
        run_case{"set_file_refuses", [] { fake.find("qvn.vis")->open = open_outcome::refused; },
                       "Unable to open QVN.VIS\n", status_set_not_opened},
        run_case{"set_file_fails", [] { fake.find("qvn.vis")->open = open_outcome::fails; },
                       "Unable to open QVN.VIS\n", status_set_not_opened},
        run_case{"set_file_is_the_world_file", [] { fake.find("qvn.vis")->hard_link_to = "world.vis"; },
                       "Unable to open QVN.VIS\n", status_set_not_opened},
        run_case{"world_file_is_the_set_file", [] { fake.find("world.vis")->hard_link_to = "qvn.vis"; },
                       "Unable to open QVN.VIS\n", status_set_not_opened}),
    name_of);

TEST_F(Run, NoWorldFileOpensNothing) {
    fake.files = {{"ABC-QVN1.BGL", scenery}};
    EXPECT_EQ(run_marking(patch_mode, false), status_world_not_opened);
    EXPECT_TRUE(fake.opened.empty());
    // Opening to replace creates an entry, so this shows that the set file was not even tried.
    EXPECT_EQ(fake.bytes_of("qvn.vis"), "<absent>");
}

// A scenery name that is a second name for the world file or the set file
// is passed over without a word.
class SceneryNameOfARunFile : public Run, public testing::WithParamInterface<const char*> {};

TEST_P(SceneryNameOfARunFile, IsPassedOver) {
    two_scenery_files();
    fake.files.push_back({"qvn.vis", "old set file"});
    // The name matches the pattern and its eighth character is '1', so nothing but the identity it
    // shares with the run's file can keep it from being stamped.
    fake.files.push_back({"XYZ-QVN1.BGL", ""});
    fake.files.back().hard_link_to = GetParam();
    EXPECT_EQ(run_marking(patch_mode, false), status_done);
    EXPECT_EQ(fake.output, both_lines);
    EXPECT_EQ(fake.bytes_of("world.vis"), world);
    EXPECT_EQ(fake.bytes_of("qvn.vis").size(), 512u);
    // Holds whether or not the name was opened to find out its identity: what was opened must be
    // closed again on this path too.
    EXPECT_EQ(fake.open_handles, 0);
}

std::string file_name_of(const testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    // Test names may not contain a dot or a hyphen, so "world.vis" becomes "world_vis". The cast
    // is needed because isalnum is undefined for a negative char.
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(RunFiles, SceneryNameOfARunFile, testing::Values("world.vis", "qvn.vis"), file_name_of);

// Files on other volumes are other files, whatever index they have there:
// a set file and a scenery file, each on a volume of its own, that share the
// world file's index.
TEST_F(Run, FilesOnOtherVolumesAreNotTheWorldFile) {
    two_scenery_files();
    fake.files.push_back({"qvn.vis", "old set file"});
    fake.files.push_back({"XYZ-QVN1.BGL", scenery});
    fake.find("qvn.vis")->volume = 2;
    fake.find("XYZ-QVN1.BGL")->volume = 3;
    // With the index borrowed, the volumes 1, 2 and 3 are all that tells these files apart. A
    // comparison by index alone would end the run at the set file and pass over the scenery file.
    for (const char* name : {"qvn.vis", "XYZ-QVN1.BGL"}) fake.find(name)->index_of = "world.vis";
    EXPECT_EQ(run_marking(patch_mode, false), status_done);
    EXPECT_EQ(fake.output, both_lines + "Patching XYZ-QVN1.BGL\n");
    EXPECT_EQ(fake.bytes_of("qvn.vis").size(), 512u);
    EXPECT_EQ(fake.bytes_of("XYZ-QVN1.BGL"), stamped(scenery, '\xAA'));
}

// Output into a file the run reads or writes stops at that file's open, so
// that nothing lands in it.
struct output_case {
    const char* output_into;
    std::string output;
};

class OutputInto : public Run, public testing::WithParamInterface<output_case> {};

// output_named_by in fake-output.cpp answers false, so the run has to find the output's file by
// comparing identities as it opens files. LOG.TXT is the counterexample: the run does not open it,
// so it gets both lines.
TEST_P(OutputInto, ARunFileStopsAtItsOpen) {
    two_scenery_files();
    fake.files.push_back({"qvn.vis", ""});
    fake.files.push_back({"LOG.TXT", ""});
    fake.output_into = GetParam().output_into;
    EXPECT_EQ(run_marking(patch_mode, false), status_done);
    EXPECT_EQ(fake.output, GetParam().output);
    // Stopping the output must not stop the work: the last scenery file is stamped even when no
    // line was printed.
    EXPECT_EQ(fake.bytes_of("ABC-QVN.BGL"), stamped(scenery, '\xAA'));
}

INSTANTIATE_TEST_SUITE_P(Files, OutputInto,
                         testing::Values(output_case{"world.vis", ""}, output_case{"qvn.vis", ""},
                                         output_case{"ABC-QVN.BGL", "Patching ABC-QVN1.BGL\n"},
                                         output_case{"LOG.TXT", both_lines}),
                         [](const testing::TestParamInfo<output_case>& info) {
                             // file_name_of takes the info of a plain string parameter, so one is
                             // built here from the file name and the index.
                             return file_name_of({info.param.output_into, info.index});
                         });

// Each fault keeps the run going through every step and ends it with its status.
class Fault : public Run, public testing::WithParamInterface<run_case> {};

TEST_P(Fault, IsReportedAndTheRunGoesOn) {
    two_scenery_files();
    GetParam().arrange();
    EXPECT_EQ(run_marking(patch_mode, false), GetParam().status);
    EXPECT_EQ(fake.output, GetParam().output);
    // This is the last name the search yields, so its stamp shows that the fault before it did not
    // cut the pass short. In the world_close case the fault comes after it.
    EXPECT_EQ(fake.bytes_of("ABC-QVN.BGL"), stamped(scenery, '\xAA')) << "the last file is still stamped";
    EXPECT_EQ(fake.open_handles, 0);
}

// The directory of these tests has no set file, and the one a run creates has no faults. The entry
// is therefore made beforehand with the chosen flag set, and the run finds it when it opens to
// replace.
fake_file set_file_that(bool fake_file::*fault) {
    fake_file set_file("qvn.vis", "");
    set_file.*fault = true;
    return set_file;
}

// A scenery file that is absent or refuses to open is skipped without a line and leaves the status
// at done; an open that fails in another way is reported. A failed close counts as a failed write,
// since the data may not have arrived. The scenery write faults come after the "Patching" line, so
// both lines appear. A failed close of the world file has its own status and is the last line of
// the run.
INSTANTIATE_TEST_SUITE_P(
    Faults, Fault,
    testing::Values(
        run_case{"world_read_error", [] { fake.find("world.vis")->read_fails = true; },
                   "Unable to read WORLD.VIS\n" + both_lines, status_step_failed},
        run_case{"set_file_short_write", [] { fake.files.push_back(set_file_that(&fake_file::write_short)); },
                   "Unable to write QVN.VIS\n" + both_lines, status_step_failed},
        run_case{"set_file_close", [] { fake.files.push_back(set_file_that(&fake_file::close_fails)); },
                   "Unable to write QVN.VIS\n" + both_lines, status_step_failed},
        run_case{"scenery_write", [] { fake.find("ABC-QVN1.BGL")->write_short = true; },
                   "Patching ABC-QVN1.BGL\nUnable to write ABC-QVN1.BGL\nPatching ABC-QVN.BGL\n",
                   status_step_failed},
        run_case{"scenery_close", [] { fake.find("ABC-QVN1.BGL")->close_fails = true; },
                   "Patching ABC-QVN1.BGL\nUnable to write ABC-QVN1.BGL\nPatching ABC-QVN.BGL\n",
                   status_step_failed},
        run_case{"scenery_absent", [] { fake.find("ABC-QVN1.BGL")->open = open_outcome::absent; },
                   "Patching ABC-QVN.BGL\n", status_done},
        run_case{"scenery_refuses_to_open", [] { fake.find("ABC-QVN1.BGL")->open = open_outcome::refused; },
                   "Patching ABC-QVN.BGL\n", status_done},
        run_case{"scenery_open_fails", [] { fake.find("ABC-QVN1.BGL")->open = open_outcome::fails; },
                   "Unable to open ABC-QVN1.BGL\nPatching ABC-QVN.BGL\n", status_step_failed},
        run_case{"world_close", [] { fake.find("world.vis")->close_fails = true; },
                   both_lines + "Unable to close WORLD.VIS\n", status_world_close_failed}),
    name_of);

// A search that fails ends the pass; what was stamped and the set file stay.
class FailedSearch : public Run, public testing::WithParamInterface<int> {};

TEST_P(FailedSearch, IsReported) {
    const int yielded = GetParam();
    two_scenery_files();
    // With 0 the first request fails and nothing is stamped. With 1 the first file is stamped and
    // the request for the next name fails, so ABC-QVN.BGL keeps its content in both cases.
    fake.search_fails_after = yielded;
    EXPECT_EQ(run_marking(patch_mode, false), status_step_failed);
    // Both branches of the condition are plain character pointers, so one operand must be a
    // std::string for the plus to join them.
    EXPECT_EQ(fake.output, (yielded ? "Patching ABC-QVN1.BGL\n" : "") + std::string("Unable to read the directory\n"));
    // The set file is complete even when no name was yielded, so it is written before the search
    // begins.
    EXPECT_EQ(fake.bytes_of("qvn.vis").size(), 512u);
    EXPECT_EQ(fake.bytes_of("ABC-QVN.BGL"), scenery);
    EXPECT_EQ(fake.open_handles, 0);
}

INSTANTIATE_TEST_SUITE_P(AfterNames, FailedSearch, testing::Values(0, 1), testing::PrintToStringParamName());

// One run at a time: the lock is asked for right after the world file
// opens, before the set file is looked up; only another holder is waited for.
TEST_F(Run, LockHeldElsewhereIsWaitedForAfterOneLine) {
    two_scenery_files();
    fake.lock_outcome = lock_busy;
    EXPECT_EQ(run_marking(patch_mode, false), status_done);
    EXPECT_EQ(fake.output, "Waiting for another run to finish\n" + both_lines);
    // Stops the test here if the count is wrong, as the lines below index both requests.
    ASSERT_EQ(fake.lock_requests.size(), 2u);
    EXPECT_FALSE(fake.lock_requests[0].wait);
    EXPECT_EQ(fake.lock_requests[0].opened, std::vector<std::string>{"world.vis"});
    EXPECT_TRUE(fake.lock_requests[1].wait);
    // The same list as for the first request: neither the set file nor the world file again is
    // opened before the wait is over.
    EXPECT_EQ(fake.lock_requests[1].opened, std::vector<std::string>{"world.vis"});
    EXPECT_EQ(fake.lock_requests[1].output, "Waiting for another run to finish\n") << "the line comes before the wait";
}

// A run that waited reads the world file as the other run left it: the
// file now under the name, or none.
struct world_file_while_waiting {
    const char* what;
    // A plain function pointer, which lambdas without captures convert to; they reach the
    // directory through the global fake.
    void (*while_waiting)();
    exit_status status;
    // The first 36 characters expected in qvn.vis after the run, or the whole "<absent>" marker,
    // which substr leaves as it is because it is shorter.
    std::string set_file_start;
};
// Another letter than world's, so that the set file tells which of the two world files was read.
const std::string new_world(600, 'n');

class WorldFileWhileWaiting : public Run, public testing::WithParamInterface<world_file_while_waiting> {};

TEST_P(WorldFileWhileWaiting, IsOpenedAgainAfterTheWait) {
    two_scenery_files();
    fake.lock_outcome = lock_busy;
    fake.while_waiting = GetParam().while_waiting;
    EXPECT_EQ(run_marking(patch_mode, false), GetParam().status);
    EXPECT_EQ(fake.bytes_of("qvn.vis").substr(0, 36), GetParam().set_file_start);
    // The world file opened before the wait must be closed as well as the one opened after it,
    // also when the second open finds nothing.
    EXPECT_EQ(fake.open_handles, 0);
    if (GetParam().status == status_world_not_opened) {
        EXPECT_EQ(fake.output, "Waiting for another run to finish\nWorld.VIS not found\n");
        EXPECT_EQ(fake.bytes_of("ABC-QVN1.BGL"), scenery);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReplacedOrDeleted, WorldFileWhileWaiting,
    testing::Values(world_file_while_waiting{"replaced",
                                             [] {
                                                 // Renamed and not erased, because the run still
                                                 // holds a handle to this entry and the handle list
                                                 // keeps a pointer to it. Adding the new file at the
                                                 // end of the deque leaves that pointer valid.
                                                 fake.find("world.vis")->name = "old";
                                                 fake.files.push_back({"world.vis", new_world});
                                             },
                                             status_done, new_world.substr(0, 36)},
                    world_file_while_waiting{"deleted", [] { fake.find("world.vis")->name = "gone"; },
                                             status_world_not_opened, "<absent>"}),
    [](const testing::TestParamInfo<world_file_while_waiting>& info) { return std::string(info.param.what); });

// A log renamed over the world file while the run waits (mv LOG.TXT
// WORLD.VIS) is the world file the run reads: nothing after the waiting line,
// written before the rename, lands in it.
TEST_F(Run, LogRenamedOverTheWorldFileWhileTheRunWaitsGetsNothingMore) {
    two_scenery_files();
    // Has the content of a world file because the run reads it as one after the rename.
    fake.files.push_back({"LOG.TXT", world});
    fake.output_into = "LOG.TXT";
    fake.lock_outcome = lock_busy;
    fake.while_waiting = [] {
        fake.find("world.vis")->name = "old";
        // output_into still says LOG.TXT, which no entry is called any more. The output's identity
        // must therefore have been taken before the wait; looked up afterwards, it would not be
        // found and the lines would go on.
        fake.find("LOG.TXT")->name = "world.vis";
    };
    EXPECT_EQ(run_marking(patch_mode, false), status_done);
    EXPECT_EQ(fake.output, "Waiting for another run to finish\n");
    EXPECT_EQ(fake.bytes_of("ABC-QVN.BGL"), stamped(scenery, '\xAA'));
}

// Output into the world file that the directory did not tell (it could not
// be listed) stops at its open, before the waiting line.
TEST_F(Run, OutputIntoTheWorldFileGetsNotEvenTheWaitingLine) {
    two_scenery_files();
    fake.output_into = "world.vis";
    // Makes the run want to print the waiting line, which is its first one here; with the lock
    // free the test would not reach that line.
    fake.lock_outcome = lock_busy;
    EXPECT_EQ(run_marking(patch_mode, false), status_done);
    EXPECT_EQ(fake.output, "");
    EXPECT_EQ(fake.bytes_of("world.vis"), world);
}

class LockTakenOrUnavailable : public Run, public testing::WithParamInterface<lock_result> {};

TEST_P(LockTakenOrUnavailable, LetsTheRunGoOnSilently) {
    two_scenery_files();
    // A lock that the system cannot provide is treated like one that was taken: no line, no second
    // request and no wait, so the run goes on without protection from another run.
    fake.lock_outcome = GetParam();
    EXPECT_EQ(run_marking(patch_mode, false), status_done);
    EXPECT_EQ(fake.output, both_lines);
    ASSERT_EQ(fake.lock_requests.size(), 1u);
    EXPECT_FALSE(fake.lock_requests[0].wait);
    EXPECT_EQ(fake.lock_requests[0].opened, std::vector<std::string>{"world.vis"});
}

INSTANTIATE_TEST_SUITE_P(Outcomes, LockTakenOrUnavailable, testing::Values(lock_taken, lock_unavailable),
                         [](const testing::TestParamInfo<lock_result>& info) {
                             return std::string(info.param == lock_taken ? "taken" : "unavailable");
                         });

TEST_F(Run, NoLockWithoutAWorldFile) {
    fake.files = {{"ABC-QVN1.BGL", scenery}};
    EXPECT_EQ(run_marking(patch_mode, false), status_world_not_opened);
    // The request takes the handle of an open file, and the one open at that point is the world
    // file, so without it there is nothing to ask for.
    EXPECT_TRUE(fake.lock_requests.empty());
}

TEST_F(Run, WorldReadErrorKeepsWhatWasRead) {
    // file_read in fake-output.cpp holds back the last byte when read_fails is set, so 30 bytes
    // arrive as 29. The set file gets those 29 with nothing added, although the read reported an
    // error.
    fake.files = {{"world.vis", std::string(30, 'w')}};
    fake.find("world.vis")->read_fails = true;
    run_marking(patch_mode, false);
    EXPECT_EQ(fake.bytes_of("qvn.vis"), std::string(29, 'w'));
}

}  // namespace
