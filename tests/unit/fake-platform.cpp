#include "fake-platform.h"

#include <csetjmp>

fake_system fake;

namespace {

std::jmp_buf exit_point;
int last_status = -1;
std::vector<fake_file*> handles;  // index is the handle
unsigned found_index = 0;

fake_file* file_of(file_ref handle) {
    return handles.at(static_cast<size_t>(handle));
}

unsigned yielded = 0;

search_result yield(found_name& found) {
    if (fake.search_fails_after >= 0 && yielded == static_cast<unsigned>(fake.search_fails_after))
        return search_failed;
    for (; found_index < fake.files.size(); ++found_index) {
        const std::string& name = fake.files[found_index].name;
        if (dos_name_matches(fake.search_pattern.c_str(), name.c_str())) {
            found.text = name.c_str();
            ++found_index;
            ++yielded;
            return search_found;
        }
    }
    return search_ended;
}

}  // namespace

fake_file* fake_system::find(const std::string& name) {
    for (fake_file& file : files)
        if (file.name == name) return &file;
    return nullptr;
}

std::string fake_system::bytes_of(const std::string& name) {
    fake_file* file = find(name);
    return file ? file->bytes : "<absent>";
}

int run_fake(const marking_mode& mode) {
    fake.output.clear();
    fake.opened.clear();
    fake.open_handles = 0;
    handles.clear();
    if (setjmp(exit_point) == 0) run_marking(mode);
    return last_status;
}

file_ref open_fake(fake_file* file) {
    if (!file || !file->opens) return file_refused;
    if (file->open_fails) return file_failed;
    fake.opened.push_back(file->name);
    ++fake.open_handles;
    handles.push_back(file);
    return static_cast<file_ref>(handles.size() - 1);
}

file_ref file_open_to_read(const char* name) {
    return open_fake(fake.find(name));
}

file_ref file_open_to_replace(const char* name) {
    fake_file* file = fake.find(name);
    if (!fake.set_file_opens || (file && !file->opens)) return file_refused;
    if (!file) {
        fake.files.push_back({name, ""});
        file = &fake.files.back();
    }
    file->bytes.clear();
    return open_fake(file);
}

file_ref file_open_to_update(const char* name) {
    return open_fake(fake.find(name));
}

bool file_read(file_ref handle, void* buffer, unsigned count, unsigned& got) {
    const fake_file* file = file_of(handle);
    got = static_cast<unsigned>(file->bytes.copy(static_cast<char*>(buffer), count));
    if (file->read_fails && got > 0) --got;
    return !file->read_fails;
}

bool file_write_at(file_ref handle, uint32_t offset, const void* data, unsigned count) {
    fake_file* file = file_of(handle);
    if (file->write_short && count > 0) --count;
    if (file->bytes.size() < offset + count) file->bytes.resize(offset + count, '\0');
    file->bytes.replace(offset, count, static_cast<const char*>(data), count);
    return !file->write_short;
}

bool file_close(file_ref handle) {
    --fake.open_handles;
    return !file_of(handle)->close_fails;
}

search_result search_first(const char* pattern, found_name& found) {
    fake.search_pattern = pattern;
    found_index = 0;
    yielded = 0;
    return yield(found);
}

search_result search_next(found_name& found) {
    return yield(found);
}

void output(const char* text, unsigned length) {
    fake.output.append(text, length);
}

void exit_with(int status) {
    last_status = status;
    std::longjmp(exit_point, 1);
}
