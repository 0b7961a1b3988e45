/*
 * Answers the run's requests for arguments, the lock and files from one in-memory directory, and
 * records what was asked so that a test can check it afterwards. run_begins must come before any
 * open; open_fake then turns an entry's outcome into an error value or a handle, and writes and
 * closes go from the handle through file_of to the entry that holds the content. The handle list
 * lives outside the shared fake object, so SetUp resets the two together.
 */
#include "fake-platform.h"

fake_system fake;

namespace {

// A closed file keeps its place, so a number is not given twice within a test.
std::vector<fake_file*> handles;  // index is the handle

// The entry that holds a name's content: itself, or what it is a hard link to.
fake_file* content_of(fake_file* file) {
    return file && !file->hard_link_to.empty() ? fake.find(file->hard_link_to) : file;
}


file_ref open_fake(fake_file* file, file_identity& identity) {
    EXPECT_TRUE(fake.run_begun) << "opened before run_begins";
    if (!file) return file_absent;
    switch (file->open) {
    case open_outcome::absent: return file_absent;
    case open_outcome::refused: return file_refused;
    case open_outcome::fails: return file_failed;
    case open_outcome::opens: break;
    }
    fake.opened.push_back(file->name);
    ++fake.open_handles;
    handles.push_back(file);
    set_identity(file, identity);
    return static_cast<file_ref>(handles.size() - 1);
}

}  // namespace

fake_file* file_of(file_ref handle) {
    return content_of(handles.at(static_cast<size_t>(handle)));
}

void FakeTest::SetUp() {
    fake = fake_system{};
    // The old pointers lead into the directory just replaced.
    handles.clear();
    output_to_standard_error = false;
}

void set_identity(fake_file* file, file_identity& identity) {
    const fake_file* content = content_of(file);
    const fake_file* indexed = content->index_of.empty() ? content : fake.find(content->index_of);
    identity = {true, content->volume, static_cast<uint64_t>(indexed - &fake.files[0]) + 1};
}

fake_file* fake_system::find(const std::string& name) {
    for (fake_file& file : files)
        if (file.name == name) return &file;
    return nullptr;
}

std::string fake_system::bytes_of(const std::string& name) {
    fake_file* file = content_of(find(name));
    // An empty file gives an empty string and a name without an entry gives the marker, so a test
    // can tell them apart.
    return file ? file->bytes : "<absent>";
}

// Either system's convention, as the build of the tests chooses.
const bool slash_options_taken = FAKE_SLASH_OPTIONS_TAKEN;
const bool unknown_arguments_refused = true;

bool next_argument(const char*& argument) {
    if (fake.arguments_taken == fake.arguments.size()) return false;
    argument = fake.arguments[fake.arguments_taken++].c_str();
    return true;
}

void run_begins() {
    fake.run_begun = true;
}

lock_result take_run_lock(file_ref) {
    fake.lock_requests.push_back({false, fake.opened, fake.output});
    return fake.lock_outcome;
}

// What output holds is written before the wait, as the platforms do.
void wait_for_run_lock(file_ref) {
    output_flush();
    fake.lock_requests.push_back({true, fake.opened, fake.output});
    if (fake.while_waiting) fake.while_waiting();
}

file_ref file_open_to_read(const char* name, file_identity& identity) {
    return open_fake(fake.find(name), identity);
}

file_ref file_open_to_replace(const char* name, file_identity& identity) {
    EXPECT_FALSE(fake.writes_forbidden) << "opened " << name << " to replace";
    // An entry already there keeps its bytes until file_rewrite clears them. A new one goes at the
    // end of the deque, which leaves the pointers in handles valid.
    if (!fake.find(name)) fake.files.push_back({name, ""});
    return open_fake(fake.find(name), identity);
}

bool file_rewrite(file_ref handle, const void* data, unsigned count) {
    EXPECT_FALSE(fake.writes_forbidden) << "rewrote a file";
    file_of(handle)->bytes.clear();
    return file_write_at(handle, 0, data, count);
}

file_ref file_open_to_update(const char* name, file_identity& identity) {
    EXPECT_FALSE(fake.writes_forbidden) << "opened " << name << " to update";
    return open_fake(fake.find(name), identity);
}

// A check opens to read: it never creates.
file_ref file_open_to_compare(const char* name, file_identity& identity, bool) {
    return open_fake(fake.find(name), identity);
}

bool file_write_at(file_ref handle, uint32_t offset, const void* data, unsigned count) {
    EXPECT_FALSE(fake.writes_forbidden) << "wrote a file";
    fake_file* file = file_of(handle);
    if (file->write_short && count > 0) --count;
    // replace throws when offset lies beyond the end, so the gap is filled with zeros first: one
    // byte at offset 1 of an empty file makes it two bytes long, the first zero.
    if (file->bytes.size() < offset + count) file->bytes.resize(offset + count, '\0');
    file->bytes.replace(offset, count, static_cast<const char*>(data), count);
    return !file->write_short;
}

bool file_close(file_ref handle) {
    // Counted even when the close then reports a failure, so that open_handles returns to 0 in the
    // fault tests.
    --fake.open_handles;
    return !file_of(handle)->close_fails;
}

void exit_with(int) {
    ADD_FAILURE() << "the run ends by returning its status";
    std::abort();
}
