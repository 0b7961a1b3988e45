// The search, standard output and the whole read of the fake directory, for
// the tests of the run; the hosted systems' own are tested over
// fake-hosted.cpp.
#include "fake-platform.h"

namespace {

unsigned found_index = 0;
unsigned yielded = 0;

search_result yield(found_name& found) {
    if (fake.search_fails_after >= 0 && yielded == static_cast<unsigned>(fake.search_fails_after))
        return search_failed;
    for (; found_index < fake.files.size(); ++found_index) {
        const std::string& name = fake.files[found_index].name;
        if (dos_name_matches(dos_pattern(fake.search_pattern.c_str()), name.c_str())) {
            found.text = name.c_str();
            ++found_index;
            ++yielded;
            return search_found;
        }
    }
    return search_ended;
}

}  // namespace

search_result search_first(const dos_pattern* pattern, found_name& found) {
    fake.search_pattern = pattern->text;
    found_index = 0;
    yielded = 0;
    return yield(found);
}

search_result search_next(found_name& found) {
    return yield(found);
}

bool file_read(file_ref handle, void* buffer, unsigned count, unsigned& got) {
    const fake_file* file = file_of(handle);
    got = static_cast<unsigned>(file->bytes.copy(static_cast<char*>(buffer), count));
    if (file->read_fails && got > 0) --got;
    return !file->read_fails;
}

// The directory's answer is the hosted tests' (fake-hosted.cpp): here no name
// holds standard output, so that a test sees the run's own stop at each open.
bool output_named_by(const dos_pattern* const[], file_identity& identity) {
    if (fake_file* file = fake.find(fake.output_into)) set_identity(file, identity);
    return false;
}

void output_stop() {
    fake.output_stopped = true;
}

bool output_flush() {
    return !fake.output_fails;
}

void output(const char* text, unsigned length) {
    if (!fake.output_stopped) (output_to_standard_error ? fake.error_output : fake.output).append(text, length);
}

