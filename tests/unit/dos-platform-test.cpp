// The DOS platform file, compiled for the host, against the fake DOS: what
// no DOS here can be made to show and how the calls are made.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "fake-dos.h"
#include "set-file-layout.h"

namespace {

const std::string world(600, 'w');
const std::string scenery = "S0123456789";

// What files (the fake DOS's own, unless given) hold under name.
std::string bytes_of(const std::string& name, const std::deque<dos_file>& files = fake_dos.files) {
    for (const dos_file& file : files)
        if (file.name == name) return file.bytes;
    return "<absent>";
}

// A fresh fake DOS holding files.
void directory(std::deque<dos_file> files) {
    fake_dos = fake_dos_state{};
    fake_dos.files = std::move(files);
}

// A run from its files to its status, its console and the files it leaves.
struct dos_run {
    const char* name;
    std::deque<dos_file> before;
    exit_status status;
    std::string console;
    std::vector<std::pair<std::string, std::string>> after;
};

class DosRun : public testing::TestWithParam<dos_run> {};

TEST_P(DosRun, LeavesWhatDosWould) {
    directory(GetParam().before);
    EXPECT_EQ(run_on_fake_dos(patch_mode), GetParam().status);
    EXPECT_EQ(fake_dos.console, GetParam().console);
    for (const auto& [name, bytes] : GetParam().after) EXPECT_EQ(bytes_of(name), bytes) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DosRun,
    testing::Values(
        dos_run{"StampsWithCrLfLines",
                {{"WORLD.VIS", world}, {"ABC-QVN1.BGL", scenery}, {"ABC-QVN2.BGL", scenery, dos::hidden},
                 {"ABC-QVN4.BGL", scenery, dos::system}, {"ABC-QVN5.BGL", scenery, dos::archive}},
                status_done,
                "Patching ABC-QVN1.BGL\r\nPatching ABC-QVN5.BGL\r\n",
                {{"ABC-QVN1.BGL", "S\xAA" "123456789"}, {"ABC-QVN2.BGL", scenery}, {"ABC-QVN4.BGL", scenery},
                 {"ABC-QVN5.BGL", "S\xAA" "123456789"}, {"QVN.VIS", expected_set_file(world, 0xAA)}}},
        dos_run{"ReadOnlySceneryFileIsPassedOverSilently",
                {{"WORLD.VIS", world}, {"ABC-QVN1.BGL", scenery, dos::read_only}, {"ABC-QVN.BGL", scenery}},
                status_done,
                "Patching ABC-QVN.BGL\r\n",
                {{"ABC-QVN1.BGL", scenery}}},
        dos_run{"ReadOnlySetFileEndsWithStatusTwo",
                {{"WORLD.VIS", world}, {"QVN.VIS", "kept", dos::read_only}, {"ABC-QVN1.BGL", scenery}},
                status_set_not_opened,
                "Unable to open QVN.VIS\r\n",
                {{"QVN.VIS", "kept"}, {"ABC-QVN1.BGL", scenery}}},
        dos_run{"MissingWorldFileEndsWithStatusOne",
                {{"ABC-QVN1.BGL", scenery}},
                status_world_not_opened,
                "World.VIS not found\r\n",
                {{"QVN.VIS", "<absent>"}, {"ABC-QVN1.BGL", scenery}}},
        dos_run{"ShortSceneryFilesGetNoDiskGarbage",
                {{"WORLD.VIS", world}, {"ABC-QVN1.BGL", ""}, {"ABC-QVN2.BGL", "Z"}},
                status_done,
                "Patching ABC-QVN1.BGL\r\nPatching ABC-QVN2.BGL\r\n",
                {{"ABC-QVN1.BGL", std::string("\0\xAA", 2)}, {"ABC-QVN2.BGL", "Z\xAA"}}},
        dos_run{"EmptyWorldFileGivesAnEmptySetFile", {{"WORLD.VIS", ""}, {"QVN.VIS", "old"}}, status_done, "",
                {{"QVN.VIS", ""}}},
        // Only read: opened to read and write, DOS would refuse it.
        dos_run{"ReadOnlyWorldFileIsRead",
                {{"WORLD.VIS", world, dos::read_only}, {"ABC-QVN1.BGL", scenery}},
                status_done,
                "Patching ABC-QVN1.BGL\r\n",
                {{"WORLD.VIS", world}, {"QVN.VIS", expected_set_file(world, 0xAA)}}}),
    [](const testing::TestParamInfo<dos_run>& info) { return std::string(info.param.name); });

// A read-only QVN.VIS is neither deleted nor written and a read-only scenery
// file is passed over without a word, on a DOS that refuses to open such a
// file to write and on one that opens and deletes it all the same (the
// DOSBoxes).
TEST(DosPlatform, ReadOnlyFilesAreLeftAsTheyAreWhereDosWouldWriteThem) {
    for (bool honoured : {true, false}) {
        SCOPED_TRACE(honoured ? "read-only honoured" : "read-only ignored, as on the DOSBoxes");
        directory({{"WORLD.VIS", world}, {"QVN.VIS", "kept", dos::read_only}, {"ABC-QVN1.BGL", scenery}});
        fake_dos.read_only_honoured = honoured;
        EXPECT_EQ(run_on_fake_dos(patch_mode), status_set_not_opened);
        EXPECT_EQ(fake_dos.console, "Unable to open QVN.VIS\r\n");
        EXPECT_EQ(bytes_of("QVN.VIS"), "kept");
        EXPECT_EQ(bytes_of("ABC-QVN1.BGL"), scenery);

        directory({{"WORLD.VIS", world}, {"ABC-QVN1.BGL", scenery, dos::read_only | dos::archive},
                   {"ABC-QVN.BGL", scenery}});
        fake_dos.read_only_honoured = honoured;
        EXPECT_EQ(run_on_fake_dos(patch_mode), status_done);
        EXPECT_EQ(fake_dos.console, "Patching ABC-QVN.BGL\r\n");
        EXPECT_EQ(bytes_of("ABC-QVN1.BGL"), scenery);
    }
}

// Standard output that is a file the directory holds under a name the run
// keeps output out of (the world file, the set file, any scenery name,
// stamped or passed over) gets nothing; the file is told by its date, time
// and size, whatever drive its handle says (one folder may be mounted under
// two letters), and a file that differs in any of them, or a device, gets
// the lines. Every file here has the same date and time unless given.
struct output_into {
    const char* name;
    std::deque<dos_file> before;
    std::string output_file;
    uint8_t output_drive;
    std::string console;  // what the console gets
    std::vector<std::pair<std::string, std::string>> after;
};

class OutputInto : public testing::TestWithParam<output_into> {};

TEST_P(OutputInto, GoesNowhereOrWhereTheShellSentIt) {
    directory(GetParam().before);
    fake_dos.output_file = GetParam().output_file;
    fake_dos.output_drive = GetParam().output_drive;
    EXPECT_EQ(run_on_fake_dos(patch_mode), status_done);
    EXPECT_EQ(fake_dos.console, GetParam().console);
    for (const auto& [name, bytes] : GetParam().after) EXPECT_EQ(bytes_of(name), bytes) << name;
}

const std::string stamped_scenery = "S\xAA" "123456789";
const std::string log_lines = "Patching ABC-QVN1.BGL\r\n";
const std::deque<dos_file> run_files = {
    {"WORLD.VIS", world}, {"QVN.VIS", "old"}, {"ABC-QVN1.BGL", scenery}, {"ABC-QVN3.BGL", scenery}};

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputInto,
    testing::Values(
        output_into{"WorldFile", run_files, "WORLD.VIS", 2, "", {{"WORLD.VIS", world}}},
        output_into{"SetFile", run_files, "QVN.VIS", 2, "", {{"QVN.VIS", expected_set_file(world, 0xAA)}}},
        output_into{"StampedSceneryFile", run_files, "ABC-QVN1.BGL", 2, "", {{"ABC-QVN1.BGL", stamped_scenery}}},
        output_into{"PassedOverSceneryFile", run_files, "ABC-QVN3.BGL", 2, "", {{"ABC-QVN3.BGL", scenery}}},
        output_into{"HiddenSceneryFile",
                    {{"WORLD.VIS", world}, {"ABC-QVN2.BGL", scenery, dos::hidden}, {"ABC-QVN1.BGL", scenery}},
                    "ABC-QVN2.BGL", 2, "", {{"ABC-QVN2.BGL", scenery}}},
        output_into{"LogBesideTheScenery", {{"WORLD.VIS", world}, {"ABC-QVN1.BGL", scenery}, {"LOG.TXT", ""}},
                    "LOG.TXT", 2, "", {{"LOG.TXT", log_lines}}},
        output_into{"WorldFileThroughAnotherDrive", run_files, "WORLD.VIS", 3, "", {{"WORLD.VIS", world}}},
        output_into{"LogOfAnotherTime",
                    {{"WORLD.VIS", world}, {"ABC-QVN1.BGL", scenery}, {"LOG.TXT", world, 0, false, "", 0x6001}},
                    "LOG.TXT", 2, "", {{"LOG.TXT", world + log_lines}}},
        output_into{"LogOfAnotherDate",
                    {{"WORLD.VIS", world}, {"ABC-QVN1.BGL", scenery}, {"LOG.TXT", world, 0, false, "", 0x6000, 0x2B22}},
                    "LOG.TXT", 2, "", {{"LOG.TXT", world + log_lines}}}),
    [](const testing::TestParamInfo<output_into>& info) { return std::string(info.param.name); });

// Telling the file apart moves standard output's position and puts it back:
// a handle left at the start of a log writes over it.
TEST(DosPlatform, OutputGoesOnFromWhereTheHandleWas) {
    directory({{"WORLD.VIS", world}, {"ABC-QVN1.BGL", scenery}, {"LOG.TXT", std::string(40, 'o')}});
    fake_dos.output_file = "LOG.TXT";
    fake_dos.output_from_start = true;
    EXPECT_EQ(run_on_fake_dos(patch_mode), status_done);
    EXPECT_EQ(bytes_of("LOG.TXT"), log_lines + std::string(40 - log_lines.size(), 'o'));
}

// A device is written to even where an empty scenery file has the date,
// time and size a device gives.
TEST(DosPlatform, OutputToADeviceIsWritten) {
    directory({{"WORLD.VIS", world}, {"ABC-QVN1.BGL", "", 0, false, "", 0, 0}});
    EXPECT_EQ(run_on_fake_dos(patch_mode), status_done);
    EXPECT_EQ(fake_dos.console, log_lines);
}

TEST(DosPlatform, SearchesThePatternForOrdinaryFiles) {
    directory({{"WORLD.VIS", world}});
    EXPECT_EQ(run_on_fake_dos(patch_mode), status_done);
    EXPECT_EQ(fake_dos.search_pattern, "?\?\?-qvn?.bgl");
    EXPECT_EQ(fake_dos.search_attribute, 0u);
}

// A write that needs a cluster is not asked for when the drive has none:
// DOSBox 0.74's image driver puts its bytes over the root directory and
// reports them written. A file of a byte or more holds a cluster, which its
// stamp fits in; an empty one needs one. Where DOS says there is room but
// the write still comes back short (FreeDOS, DOSBox-X), that is reported.
struct full_drive {
    const char* name;
    size_t free_clusters, cluster_size;
    std::deque<dos_file> before;
    exit_status status;
    std::string console;
    std::vector<std::pair<std::string, std::string>> after;
    size_t writes_short_of_room;
};

class FullDrive : public testing::TestWithParam<full_drive> {};

TEST_P(FullDrive, GetsNoWriteThatNeedsACluster) {
    directory(GetParam().before);
    fake_dos.free_clusters = GetParam().free_clusters;
    fake_dos.cluster_size = GetParam().cluster_size;
    EXPECT_EQ(run_on_fake_dos(patch_mode), GetParam().status);
    EXPECT_EQ(fake_dos.console, GetParam().console);
    for (const auto& [name, bytes] : GetParam().after) EXPECT_EQ(bytes_of(name), bytes) << name;
    EXPECT_EQ(bytes_of("WORLD.VIS"), bytes_of("WORLD.VIS", GetParam().before));
    EXPECT_EQ(fake_dos.writes_short_of_room, GetParam().writes_short_of_room);
}

INSTANTIATE_TEST_SUITE_P(
    Drives, FullDrive,
    testing::Values(
        full_drive{"NoClusterNoSetFile", 0, 512,
                   {{"WORLD.VIS", world}, {"ABC-QVN1.BGL", scenery}, {"ABC-QVN2.BGL", ""}, {"ABC-QVN4.BGL", "Z"}},
                   status_step_failed,
                   "Unable to write QVN.VIS\r\nPatching ABC-QVN1.BGL\r\nPatching ABC-QVN2.BGL\r\n"
                   "Unable to write ABC-QVN2.BGL\r\nPatching ABC-QVN4.BGL\r\n",
                   {{"QVN.VIS", ""}, {"ABC-QVN1.BGL", "S\xAA" "123456789"}, {"ABC-QVN2.BGL", ""},
                    {"ABC-QVN4.BGL", "Z\xAA"}},
                   0},
        full_drive{"NoClusterAnEmptySetFile", 0, 512, {{"WORLD.VIS", world}, {"QVN.VIS", ""}}, status_step_failed,
                   "Unable to write QVN.VIS\r\n", {{"QVN.VIS", ""}}, 0},
        // An empty set file takes no cluster: nothing is short.
        full_drive{"NoClusterAnEmptyWorldFile", 0, 512, {{"WORLD.VIS", ""}, {"ABC-QVN4.BGL", "Z"}}, status_done,
                   "Patching ABC-QVN4.BGL\r\n", {{"QVN.VIS", ""}, {"ABC-QVN4.BGL", "Z\xAA"}}, 0},
        full_drive{"TheOldSetFilesClusterTakenByTheNew", 0, 512,
                   {{"WORLD.VIS", world}, {"QVN.VIS", std::string(300, 'o')}, {"ABC-QVN2.BGL", ""}},
                   status_step_failed, "Patching ABC-QVN2.BGL\r\nUnable to write ABC-QVN2.BGL\r\n",
                   {{"QVN.VIS", expected_set_file(world, 0xAA)}, {"ABC-QVN2.BGL", ""}}, 0},
        full_drive{"TheOldSetFilesTwoClusters", 0, 512,
                   {{"WORLD.VIS", world}, {"QVN.VIS", std::string(700, 'o')}, {"ABC-QVN2.BGL", ""}}, status_done,
                   "Patching ABC-QVN2.BGL\r\n",
                   {{"QVN.VIS", expected_set_file(world, 0xAA)}, {"ABC-QVN2.BGL", std::string("\0\xAA", 2)}}, 0},
        // DOS says a cluster is free, but the write still comes back short.
        full_drive{"AClusterTooSmallForTheSetFile", 1, 256, {{"WORLD.VIS", world}, {"ABC-QVN1.BGL", scenery}},
                   status_step_failed, "Unable to write QVN.VIS\r\nPatching ABC-QVN1.BGL\r\n",
                   {{"QVN.VIS", expected_set_file(world, 0xAA).substr(0, 256)}, {"ABC-QVN1.BGL", "S\xAA" "123456789"}},
                   1}),
    [](const testing::TestParamInfo<full_drive>& info) { return std::string(info.param.name); });

// What DOS's search for ordinary files promises, whatever the search
// returns: DOSBox-X's find next returns hidden and system files, and with
// long names on matches the pattern against them (AC-QVN~1.BGL for
// "a c-qvn1.bgl"). Such entries are passed over, first, last and between.
TEST(DosPlatform, OnlyEntriesTheSearchPromisesAreStamped) {
    directory({{"ABC-QVN1.BGL", scenery, dos::hidden}, {"WORLD.VIS", world}, {"ABC-QVN2.BGL", scenery, dos::system},
               {"AC-QVN~1.BGL", scenery, 0, false, "a c-qvn1.bgl"}, {"ABC-QVN5.BGL", scenery},
               {"AB-QVN~1.BGL", scenery, 0, false, "ab.-qvn2.bgl"},
               {"ABC-QVN6.BGL", scenery, dos::read_only | dos::archive},
               {"ABC-QVN7.BGL", scenery, dos::hidden | dos::system}});
    fake_dos.search_attribute_mask = dos::volume_label | dos::directory;
    EXPECT_EQ(run_on_fake_dos(patch_mode), status_done);
    EXPECT_EQ(fake_dos.console, "Patching ABC-QVN5.BGL\r\n");
    for (const char* name :
         {"ABC-QVN1.BGL", "ABC-QVN2.BGL", "AC-QVN~1.BGL", "AB-QVN~1.BGL", "ABC-QVN7.BGL"}) {
        EXPECT_EQ(bytes_of(name), scenery) << name;
        EXPECT_EQ(std::count(fake_dos.calls.begin(), fake_dos.calls.end(), std::string("open ") + name), 0) << name;
    }
    EXPECT_EQ(bytes_of("ABC-QVN5.BGL"), "S\xAA" "123456789");
    EXPECT_EQ(bytes_of("ABC-QVN6.BGL"), scenery);  // promised, and its open refuses to write
}

TEST(DosPlatform, WorldFileCloseFailureEndsWith255) {
    directory({{"WORLD.VIS", world}});
    fake_dos.files[0].close_fails = true;
    EXPECT_EQ(run_on_fake_dos(patch_mode), status_world_close_failed);
}

// The set file is deleted and created anew, never created over: DOSBox's
// image driver keeps the old cluster chain of a file created over, and cuts
// nothing at a write of no bytes. A new file takes the handle just closed.
TEST(DosPlatform, SetFileIsDeletedAndMadeAnewAtItsHandle) {
    for (const std::string& old : {std::string(), std::string("old"), std::string(1500, 'o')}) {
        SCOPED_TRACE(std::to_string(old.size()) + " bytes before");
        directory({{"WORLD.VIS", world.substr(0, 200)}, {"QVN.VIS", old}});
        EXPECT_EQ(run_on_fake_dos(patch_mode), status_done);
        EXPECT_EQ(bytes_of("QVN.VIS").size(), 200u);
        const auto deleted = std::find(fake_dos.calls.begin(), fake_dos.calls.end(), "delete qvn.vis");
        ASSERT_NE(deleted, fake_dos.calls.end());
        EXPECT_EQ(std::find(fake_dos.calls.begin(), deleted, "create qvn.vis"), deleted);
        EXPECT_NE(std::find(deleted, fake_dos.calls.end(), "create qvn.vis"), fake_dos.calls.end());
    }
}

// The set file a run makes has no attributes: made read-only, it would be
// refused by the next run.
TEST(DosPlatform, SetFileMadeByARunIsMadeAgainByTheNext) {
    directory({{"WORLD.VIS", world}, {"ABC-QVN1.BGL", scenery}});
    EXPECT_EQ(run_on_fake_dos(patch_mode), status_done);
    EXPECT_EQ(run_on_fake_dos(unpatch_mode), status_done);
    EXPECT_EQ(fake_dos.console, "Unpatching ABC-QVN1.BGL\r\n");
    EXPECT_EQ(bytes_of("QVN.VIS"), expected_set_file(world, 0x00));
}

// A directory named QVN.VIS is neither deleted nor created over: DOSBox's
// image driver answers a delete of it as if there were no file, and a create
// then writes a second QVN.VIS entry beside it. Its attributes, asked first, refuse it.
TEST(DosPlatform, SetFileDirectoryIsLeftAlone) {
    directory({{"WORLD.VIS", world}, {"QVN.VIS", "", dos::directory}, {"ABC-QVN1.BGL", scenery}});
    EXPECT_EQ(run_on_fake_dos(patch_mode), status_set_not_opened);
    EXPECT_EQ(fake_dos.console, "Unable to open QVN.VIS\r\n");
    for (const std::string& call : fake_dos.calls) {
        EXPECT_NE(call, "delete qvn.vis");
        EXPECT_NE(call, "create qvn.vis");
    }
    EXPECT_EQ(bytes_of("ABC-QVN1.BGL"), scenery);
}

// Open errors 2 and 3 say there is no such file, 5 that it will not open that
// way, any other a failure: for the world file, the set file and a scenery file.
TEST(DosPlatform, OpenErrorsAreAbsenceRefusalOrFailure) {
    struct outcome {
        uint16_t error;
        std::string world_line;
        bool set_created;  // an absent set file is created; a refused or failed open ends the run
        bool scenery_reported;
    };
    const outcome outcomes[] = {
        {dos::file_not_found, "World.VIS not found\r\n", true, false},
        {dos::path_not_found, "World.VIS not found\r\n", true, false},
        {dos::access_denied, "Unable to open WORLD.VIS\r\n", false, false},
        {dos::too_many_open_files, "Unable to open WORLD.VIS\r\n", false, true},
    };
    const std::deque<dos_file> files = {{"WORLD.VIS", world}, {"QVN.VIS", "old"}, {"ABC-QVN1.BGL", scenery}};
    directory(files);
    run_on_fake_dos(patch_mode);
    const std::vector<std::string> calls = fake_dos.calls;
    const auto index_of = [&calls](const std::string& call) {
        return static_cast<size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
    };
    for (const outcome& o : outcomes) {
        SCOPED_TRACE("error " + std::to_string(o.error));
        directory(files);
        fake_dos.failing_call = index_of("open world.vis");
        fake_dos.failing_error = o.error;
        EXPECT_EQ(run_on_fake_dos(patch_mode), status_world_not_opened);
        EXPECT_EQ(fake_dos.console, o.world_line);

        directory(files);
        fake_dos.failing_call = index_of("attributes qvn.vis");  // the set file's first call
        fake_dos.failing_error = o.error;
        EXPECT_EQ(run_on_fake_dos(patch_mode), o.set_created ? status_done : status_set_not_opened);
        EXPECT_EQ(fake_dos.console, o.set_created ? "Patching ABC-QVN1.BGL\r\n" : "Unable to open QVN.VIS\r\n");
        EXPECT_EQ(bytes_of("QVN.VIS").size(), o.set_created ? 512u : 3u);

        directory(files);
        run_on_fake_dos(patch_mode);
        const auto opened = std::find(fake_dos.calls.begin(), fake_dos.calls.end(), "open ABC-QVN1.BGL");
        ASSERT_NE(opened, fake_dos.calls.end());
        const size_t scenery_open = static_cast<size_t>(opened - fake_dos.calls.begin());
        directory(files);
        fake_dos.failing_call = scenery_open;
        fake_dos.failing_error = o.error;
        EXPECT_EQ(run_on_fake_dos(patch_mode), o.scenery_reported ? status_step_failed : status_done);
        EXPECT_EQ(fake_dos.console, o.scenery_reported ? "Unable to open ABC-QVN1.BGL\r\n" : "");
    }
}

TEST(DosPlatform, FindFirstAnsweringFileNotFoundEndsTheSearch) {
    // DOS answers error 2 when no name matches, error 18 when a search runs out.
    directory({{"WORLD.VIS", world}, {"ABC-QVN3.BGL", scenery}});
    EXPECT_EQ(run_on_fake_dos(patch_mode), status_done);
    EXPECT_EQ(fake_dos.console, "");
    EXPECT_EQ(bytes_of("QVN.VIS").size(), 512u);
}

TEST(DosPlatform, CtrlCHandlerIsSetBeforeTheFirstOpen) {
    directory({{"WORLD.VIS", world}, {"ABC-QVN1.BGL", scenery}});
    EXPECT_EQ(run_on_fake_dos(patch_mode), status_done);
    EXPECT_EQ(fake_dos.ctrl_c_handler, reinterpret_cast<uintptr_t>(ignore_ctrl_c));
    ASSERT_FALSE(fake_dos.calls.empty());
    EXPECT_EQ(fake_dos.calls[0], "set vector " + std::to_string(dos::ctrl_c_vector));
}

TEST(DosPlatform, ShortReadsAreAskedAgainUntilTheEnd) {
    for (size_t limit : {1, 100, 300}) {
        SCOPED_TRACE("at most " + std::to_string(limit) + " bytes a read");
        const std::string world = std::string(300, 'a') + std::string(300, 'b');
        directory({{"WORLD.VIS", world}, {"ABC-QVN1.BGL", scenery}});
        fake_dos.read_limit = limit;
        EXPECT_EQ(run_on_fake_dos(patch_mode), status_done);
        const std::string set_file = bytes_of("QVN.VIS");
        ASSERT_EQ(set_file.size(), 512u);
        EXPECT_EQ(set_file.substr(150, 150), world.substr(150, 150));
        EXPECT_EQ(set_file.substr(329), world.substr(329, 512 - 329));
        EXPECT_EQ(bytes_of("ABC-QVN1.BGL"), "S\xAA" "123456789");
    }
}

// DOSBox's image driver drops a write that follows a seek to the end of a
// file filling its last cluster; a file is stamped with no seek at all,
// whatever its size: a read of the byte before the stamp (00h written
// after it where the file is empty, once DOS says a cluster is free).
TEST(DosPlatform, StampIsAReadAndAWriteWithNoSeek) {
    for (size_t size : {0, 1, 2, 511, 512, 513, 4096}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        const std::string content(size, 'c');
        directory({{"WORLD.VIS", world}, {"ABC-QVN1.BGL", content}});
        EXPECT_EQ(run_on_fake_dos(patch_mode), status_done);
        std::string stamped = content;
        stamped.resize(std::max<size_t>(size, 2));
        stamped[1] = '\xAA';
        EXPECT_EQ(bytes_of("ABC-QVN1.BGL"), stamped);
        const auto opened = std::find(fake_dos.calls.begin(), fake_dos.calls.end(), "open ABC-QVN1.BGL");
        ASSERT_NE(opened, fake_dos.calls.end());
        const auto read = std::find(opened, fake_dos.calls.end(), "read");  // after the progress line's writes
        const std::vector<std::string> stamp(read, std::find(opened, fake_dos.calls.end(), "close"));
        const std::vector<std::string> empty_file = {"read", "free space", "write 1", "write 1"};
        const std::vector<std::string> reaching_offset_one = {"read", "write 1"};
        EXPECT_EQ(stamp, size == 0 ? empty_file : reaching_offset_one);
    }
}

// Every int 21h call of a run failed in turn, with each error DOS gives for
// it: the world file is never changed, status 0 comes only with every file
// right, and every failure is reported, except a refused scenery open. Set
// vector (25h) reports no error on DOS, so it is not failed.
using namespace dos;
struct injected_errors {
    std::string call;  // how the fake names it, up to the first blank or the end
    std::vector<uint16_t> errors;
};
const injected_errors errors_by_call[] = {
    {"open", {access_denied, too_many_open_files}},
    {"create", {access_denied, too_many_open_files}},
    {"delete", {path_not_found, access_denied}},
    {"read", {access_denied, read_fault}},
    {"write", {access_denied, write_fault}},
    {"close", {invalid_handle}},
    {"find first", {path_not_found}},
    {"find next", {path_not_found}},
};

std::string world_bytes() {
    std::string bytes;
    for (int i = 0; i < 600; ++i) bytes += static_cast<char>(i * 7 + 1);
    return bytes;
}


bool starts_with(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// Fails each of calls in turn with each error errors_by_call gives its kind:
// a fresh fake DOS holding files, set up by prepare, then the failing call
// set and judge called with its index, the call and the error.
void each_failed_call(const std::vector<std::string>& calls, const std::deque<dos_file>& files,
                      const std::function<void()>& prepare,
                      const std::function<void(size_t, const std::string&, uint16_t)>& judge) {
    for (size_t index = 0; index < calls.size(); ++index) {
        const std::string& call = calls[index];
        for (const injected_errors& injected : errors_by_call) {
            if (call != injected.call && !starts_with(call, injected.call + " ")) continue;
            for (uint16_t error : injected.errors) {
                SCOPED_TRACE("call " + std::to_string(index) + ", " + call + ", fails with error " +
                             std::to_string(error));
                directory(files);
                prepare();
                fake_dos.failing_call = index;
                fake_dos.failing_error = error;
                judge(index, call, error);
            }
        }
    }
}

TEST(DosPlatform, EachFailedCallIsReportedAndLeavesNoWrongFileBehindStatusZero) {
    const std::string world = world_bytes();
    const std::deque<dos_file> files = {
        {"WORLD.VIS", world}, {"ABC-QVN1.BGL", scenery}, {"ABC-QVN3.BGL", scenery}, {"XYZ-QVN.BGL", ""}};
    const std::vector<std::pair<std::string, std::string>> right = {
        {"WORLD.VIS", world}, {"QVN.VIS", expected_set_file(world, 0xAA)}, {"ABC-QVN1.BGL", "S\xAA" "123456789"},
        {"ABC-QVN3.BGL", scenery}, {"XYZ-QVN.BGL", std::string("\0\xAA", 2)}};

    directory(files);
    ASSERT_EQ(run_on_fake_dos(patch_mode), status_done);
    for (const auto& [name, bytes] : right) ASSERT_EQ(bytes_of(name), bytes) << name;
    const std::vector<std::string> calls = fake_dos.calls;

    each_failed_call(calls, files, [] {}, [&](size_t, const std::string& call, uint16_t error) {
        const int status = run_on_fake_dos(patch_mode);

        const std::string opened = starts_with(call, "open ") ? call.substr(5) : "";
        const bool scenery_open = opened.find("-QVN") != std::string::npos;
        const bool refused = scenery_open && error == access_denied;
        EXPECT_EQ(bytes_of("WORLD.VIS"), world);
        if (status == status_done) {
            for (const auto& [name, bytes] : right)
                EXPECT_EQ(bytes_of(name), name == opened && refused ? bytes_of(name, files) : bytes) << name;
        }
        if (status == status_step_failed) {
            EXPECT_NE(fake_dos.console.find("Unable to "), std::string::npos);
        }
        if (starts_with(call, "find ")) {
            EXPECT_EQ(status, status_step_failed);
            EXPECT_TRUE(fake_dos.console.size() >= 30 &&
                        fake_dos.console.substr(fake_dos.console.size() - 30) ==
                            "Unable to read the directory\r\n")
                << fake_dos.console;
        }
        if (scenery_open && refused) {
            EXPECT_EQ(status, status_done);
            EXPECT_EQ(fake_dos.console.find(opened), std::string::npos) << fake_dos.console;
        }
        if (scenery_open && !refused) {
            EXPECT_EQ(status, status_step_failed);
            EXPECT_NE(fake_dos.console.find("Unable to open " + opened + "\r\n"), std::string::npos)
                << fake_dos.console;
        }
    });
}

}  // namespace

namespace {

// The check on DOS: for each state of the set, its lines and status, with no
// create, write or delete call (the fake fails the test on one), and the
// files as they were.
struct dos_check {
    const char* name;
    std::deque<dos_file> before;
    const char* command_tail;
    exit_status status;
    std::string console;
};

class DosCheck : public testing::TestWithParam<dos_check> {};

TEST_P(DosCheck, ComparesWhereTheRunWrites) {
    directory(GetParam().before);
    fake_dos.command_tail = GetParam().command_tail;
    fake_dos.check_mode = true;
    EXPECT_EQ(run_program_on_fake_dos(patch_program), GetParam().status);
    EXPECT_EQ(fake_dos.console, GetParam().console);
    ASSERT_EQ(fake_dos.files.size(), GetParam().before.size());
    for (const dos_file& file : GetParam().before) EXPECT_EQ(bytes_of(file.name), file.bytes) << file.name;
}

const std::string patched_set = expected_set_file(world, 0xAA);
const std::string patched = "S\xAA" "123456789";

INSTANTIATE_TEST_SUITE_P(
    SetStates, DosCheck,
    testing::Values(
        dos_check{"on", {{"WORLD.VIS", world}, {"QVN.VIS", patched_set}, {"ABC-QVN1.BGL", patched}}, " /C",
                  status_done, "ABC-QVN1.BGL is patched\r\nThe set is on\r\n"},
        dos_check{"lower_case_option", {{"WORLD.VIS", world}, {"QVN.VIS", patched_set}}, " /c", status_done,
                  "The set is on\r\n"},
        dos_check{"never_switched",
                  {{"WORLD.VIS", world}, {"ABC-QVN1.BGL", scenery}, {"ABC-QVN2.BGL", "Z"}, {"ABC-QVN4.BGL", ""}},
                  " /C", status_would_change,
                  "Would write QVN.VIS: there is none\r\nWould patch ABC-QVN1.BGL: offset 1 holds 48\r\n"
                  "Would patch ABC-QVN2.BGL: it ends before offset 1\r\n"
                  "Would patch ABC-QVN4.BGL: it ends before offset 1\r\n"
                  "The set is not on: 0 of 3 scenery files patched\r\n"},
        dos_check{"half_switched_and_stale",
                  {{"WORLD.VIS", world}, {"QVN.VIS", patched_set.substr(0, 300)}, {"ABC-QVN1.BGL", patched},
                   {"ABC-QVN2.BGL", scenery}},
                  " /C", status_would_change,
                  "Would write QVN.VIS: it differs at offset 300\r\nABC-QVN1.BGL is patched\r\n"
                  "Would patch ABC-QVN2.BGL: offset 1 holds 48\r\n"
                  "The set is not on: 1 of 2 scenery files patched\r\n"},
        dos_check{"read_only_and_eighth_character_3",
                  {{"WORLD.VIS", world}, {"QVN.VIS", patched_set}, {"ABC-QVN1.BGL", scenery, dos::read_only},
                   {"ABC-QVN3.BGL", scenery}},
                  " /C", status_done,
                  "ABC-QVN1.BGL: passed over (not writable)\r\nABC-QVN3.BGL: passed over (eighth character 3)\r\n"
                  "The set is on\r\n"},
        dos_check{"read_only_set_file", {{"WORLD.VIS", world}, {"QVN.VIS", patched_set, dos::read_only}}, " /C",
                  status_set_not_opened, "Unable to open QVN.VIS\r\n"},
        dos_check{"no_world_file", {{"ABC-QVN1.BGL", scenery}}, " /C", status_world_not_opened,
                  "World.VIS not found\r\n"}),
    [](const testing::TestParamInfo<dos_check>& info) { return info.param.name; });

// Each call of the check failed in turn ends as the run ends when that call
// fails: the opens of the world file and the set file stop it with 1 and 2;
// a failed find, or a failed scenery open or read, is said and gives 3; a
// refused scenery open passes the file over; a failed close of the world
// file gives 255. A failed close of a file only read loses nothing and
// changes nothing. Nothing is written.
TEST(DosPlatform, EachFailedCallOfTheCheckGivesTheRunsStatus) {
    const std::deque<dos_file> files = {
        {"WORLD.VIS", world}, {"QVN.VIS", patched_set}, {"ABC-QVN1.BGL", patched}, {"XYZ-QVN.BGL", ""}};
    directory(files);
    fake_dos.command_tail = " /C";
    fake_dos.check_mode = true;
    ASSERT_EQ(run_program_on_fake_dos(patch_program), status_would_change);  // XYZ-QVN.BGL: it ends before offset 1
    const std::vector<std::string> calls = fake_dos.calls;
    const size_t world_close = static_cast<size_t>(std::find(calls.rbegin(), calls.rend(), "close") - calls.rbegin());
    const auto checking = [] {
        fake_dos.command_tail = " /C";
        fake_dos.check_mode = true;
    };
    each_failed_call(calls, files, checking, [&](size_t index, const std::string& call, uint16_t error) {
        const int status = run_program_on_fake_dos(patch_program);
        for (const dos_file& file : files) EXPECT_EQ(bytes_of(file.name), file.bytes) << file.name;
        const std::string opened = starts_with(call, "open ") ? call.substr(5) : "";
        const bool scenery_open = opened.find("-QVN") != std::string::npos;
        int wanted = status_would_change;
        std::string said;
        if (opened == "world.vis") {
            wanted = status_world_not_opened;
        } else if (opened == "qvn.vis" || starts_with(call, "attributes ")) {
            wanted = status_set_not_opened;
            said = "Unable to open QVN.VIS\r\n";
        } else if (scenery_open && error == access_denied) {
            wanted = opened == "XYZ-QVN.BGL" ? status_done : status_would_change;
            said = opened + ": passed over (not writable)\r\n";
        } else if (scenery_open) {
            wanted = status_step_failed;
            said = "Unable to open " + opened + "\r\n";
        } else if (starts_with(call, "find ")) {
            wanted = status_step_failed;
            said = "Unable to read the directory\r\n";
        } else if (call == "read") {
            wanted = status_step_failed;
            said = "Unable to read ";
        } else if (call == "close" && index == calls.size() - 1 - world_close) {
            wanted = status_world_close_failed;
            said = "Unable to close WORLD.VIS\r\n";
        }
        EXPECT_EQ(status, wanted) << fake_dos.console;
        EXPECT_NE(fake_dos.console.find(said), std::string::npos) << fake_dos.console;
    });
}

}  // namespace
