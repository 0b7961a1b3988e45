// The primitives that a hosted system supplies, over the fake directory:
// standard output appends to the entry it is (output_into), or to nothing.
#include <algorithm>

#include "fake-platform.h"
#include "platform/hosted.h"

namespace {

struct {
    // Both start again at zero in listing_first: next is the index of the entry to give, and given
    // counts those handed out, which listing_fails_after is compared with.
    size_t next;
    int given;
} listing = {};

// The listing's entry at listing.next, or the end.
search_result give_entry(directory_entry& entry) {
    // Tested before the end, so that a limit equal to the number of files fails instead of ending.
    // With a limit of 1 the first call gives an entry and the second fails.
    if (fake.listing_fails_after >= 0 && listing.given == fake.listing_fails_after) return search_failed;
    if (listing.next == fake.files.size()) return search_ended;
    fake_file& file = fake.files[listing.next++];
    ++listing.given;
    entry = {file.name.c_str(), file.open != open_outcome::absent};
    return search_found;
}

}  // namespace

stream_kind standard_output_kind(file_identity& identity) {
    if (fake.output_is_terminal) return stream_terminal;
    if (fake.output_kind_unknown) return stream_unknown;
    fake_file* file = fake.find(fake.output_into);
    if (!file) return stream_other;
    set_identity(file, identity);
    // Comes after set_identity, which would overwrite it; 2 differs from the volume 1 that
    // directory_identity gives.
    if (fake.output_on_other_volume) identity.volume = 2;
    return stream_ordinary_file;
}

size_t standard_stream_write(bool to_error, const char* data, size_t count) {
    if (fake.output_fails) return 0;
    size_t taken = count < fake.write_limit ? count : fake.write_limit;
    std::string written(data, taken);
    if (to_error) {
        fake.error_output += written;
        return taken;
    }
    fake.writes.push_back(written);
    fake.output += written;
    if (fake_file* file = fake.find(fake.output_into)) {
        // One link is followed, as content_of does, so that bytes_of shows the output under either
        // name.
        fake_file* content = fake.find(file->hard_link_to.empty() ? file->name : file->hard_link_to);
        content->bytes += written;
    }
    return taken;
}

// A file that read_fails delivers its first piece, then an error.
bool file_read_some(file_ref file, void* buffer, unsigned count, unsigned& got) {
    ++fake.read_calls;
    // The position is kept per handle and grows by what was copied. Ten bytes in pieces of 3 come
    // as 3, 3, 3 and 1; a further call succeeds with got 0, which marks the end of the file.
    size_t& at = fake.read_at[file];
    const fake_file* content = file_of(file);
    if (content->read_fails && at > 0) return false;
    size_t piece = std::min<size_t>(count, fake.read_piece);
    got = static_cast<unsigned>(content->bytes.copy(static_cast<char*>(buffer), piece, at));
    at += got;
    return true;
}

const char line_end[] = "\n";

search_result listing_first(directory_entry& entry) {
    listing = {};
    return give_entry(entry);
}

search_result listing_next(directory_entry& entry) {
    return give_entry(entry);
}

void listing_release() {
    listing.next = fake.files.size();
}

identity_lookup identity_of(const char* name, file_identity& identity) {
    ++fake.identity_lookups;
    fake_file* file = fake.find(name);
    if (!file || file->dangling) return identity_absent;
    if (file->lookup_fails) return identity_unknown;
    set_identity(file, identity);
    return identity_found;
}

bool directory_identity(file_identity& identity) {
    identity = {true, 1, 0};
    return true;
}
