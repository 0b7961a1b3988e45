// A small DOS behind int 21h, linked in place of the real call so that the
// DOS platform file runs on the host. It answers as DOS does where DOSBox's
// image driver does not: a read-only file refuses to open for writing (error
// 5), a full disk takes fewer bytes than asked, a write of no bytes cuts the
// file, and a seek past the end leaves disk garbage in the gap.
#include "fake-dos.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

fake_dos_state fake_dos;
// The transfer area DOS gives a program (at PSP:80h): find first and find
// next leave their entries in it.
find_entry default_transfer_area;
command_tail_area command_tail;

namespace {

const uint16_t no_more_files = 18, access_denied = 5, file_not_found = 2, invalid_handle = 6;
const char disk_garbage = '\xE5';

struct open_handle {
    dos_file* file;
    uint32_t position;
};
std::vector<open_handle> handles;  // index + 5 is the DOS handle
size_t search_index = 0;

bool same_name(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

dos_file* find(const char* name) {
    for (dos_file& file : fake_dos.files)
        if (same_name(file.name, name)) return &file;
    return nullptr;
}

bool carry = false;  // what the call in progress reports

uint16_t fail(uint16_t error) {
    carry = true;
    return error;
}

uint16_t open(dos_file* file, bool writing) {
    if (!file) return fail(file_not_found);
    if (writing && (file->attributes & dos_read_only)) return fail(access_denied);
    handles.push_back({file, 0});
    return static_cast<uint16_t>(handles.size() - 1 + 5);
}

open_handle* handle_of(uintptr_t bx) {
    if (bx == 1 || bx < 5 || bx - 5 >= handles.size() || !handles[bx - 5].file) return nullptr;
    return &handles[bx - 5];
}

uint16_t write(dos_registers& r) {
    const char* data = reinterpret_cast<const char*>(r.dx);
    if (r.bx == 1) {
        fake_dos.console.append(data, r.cx);
        return static_cast<uint16_t>(r.cx);
    }
    open_handle* h = handle_of(r.bx);
    if (!h) return fail(invalid_handle);
    std::string& bytes = h->file->bytes;
    const size_t position = h->position, old_size = bytes.size();
    if (r.cx == 0) {  // DOS cuts (or extends) the file at the position
        bytes.resize(position, disk_garbage);
        return 0;
    }
    const size_t room = old_size + fake_dos.disk_free;
    const size_t count = std::min<size_t>(r.cx, room > position ? room - position : 0);
    if (position + count > old_size) {
        bytes.resize(position + count, disk_garbage);
        fake_dos.disk_free -= position + count - old_size;
    }
    bytes.replace(position, count, data, count);
    h->position += static_cast<uint32_t>(count);
    return static_cast<uint16_t>(count);
}

bool yield_entry() {
    for (; search_index < fake_dos.files.size(); ++search_index) {
        const dos_file& file = fake_dos.files[search_index];
        if ((file.attributes & fake_dos.search_attribute_mask) == 0 &&
            dos_name_matches(fake_dos.search_pattern.c_str(), file.name.c_str())) {
            std::strcpy(default_transfer_area.name, file.name.c_str());
            ++search_index;
            return true;
        }
    }
    return false;
}

uint16_t answer(dos_registers& r) {
    const uint8_t function = r.ax >> 8, al = r.ax & 0xFF;
    const char* name = reinterpret_cast<const char*>(r.dx);
    switch (function) {
    case 0x3C: {
        dos_file* file = find(name);
        if (file && (file->attributes & dos_read_only)) return fail(access_denied);
        if (!file) {
            std::string upper = name;
            for (char& c : upper) c = static_cast<char>(toupper(c));
            fake_dos.files.push_back({upper, "", 0});
            file = &fake_dos.files.back();
        }
        fake_dos.disk_free += file->bytes.size();
        file->bytes.clear();
        return open(file, true);
    }
    case 0x3D: return open(find(name), al != 0);
    case 0x3E: {
        open_handle* h = handle_of(r.bx);
        if (!h) return fail(invalid_handle);
        bool fails = h->file->close_fails;
        h->file = nullptr;
        return fails ? fail(invalid_handle) : 0;
    }
    case 0x3F: {
        open_handle* h = handle_of(r.bx);
        if (!h) return fail(invalid_handle);
        size_t count = h->file->bytes.copy(reinterpret_cast<char*>(r.dx), r.cx, std::min<size_t>(h->position, h->file->bytes.size()));
        h->position += static_cast<uint32_t>(count);
        return static_cast<uint16_t>(count);
    }
    case 0x40: return write(r);
    case 0x42: {
        open_handle* h = handle_of(r.bx);
        if (!h) return fail(invalid_handle);
        uint32_t offset = static_cast<uint32_t>(r.cx << 16 | (r.dx & 0xFFFF));
        h->position = al == 2 ? static_cast<uint32_t>(h->file->bytes.size()) + offset : offset;
        r.dx = h->position >> 16;
        return static_cast<uint16_t>(h->position);
    }
    case 0x4C: std::abort();  // the run ends by returning its status
    case 0x4E:
        fake_dos.search_pattern = name;
        fake_dos.search_attribute = r.cx;
        search_index = 0;
        return yield_entry() ? 0 : fail(no_more_files);
    case 0x4F: return yield_entry() ? 0 : fail(no_more_files);
    }
    return fail(1);
}

std::string description_of(const dos_registers& r) {
    const char* name = reinterpret_cast<const char*>(r.dx);
    switch (r.ax >> 8) {
    case 0x3C: return std::string("create ") + name;
    case 0x3D: return std::string("open ") + name;
    case 0x3E: return "close";
    case 0x3F: return "read";
    case 0x40: return "write " + std::to_string(r.cx);
    case 0x42: return "seek";
    case 0x4C: return "exit";
    case 0x4E: return "find first";
    case 0x4F: return "find next";
    }
    return "function " + std::to_string(r.ax >> 8);
}

}  // namespace

bool dos_call(dos_registers& registers) {
    fake_dos.calls.push_back(description_of(registers));
    if (fake_dos.calls.size() - 1 == fake_dos.failing_call) {
        registers.ax = fake_dos.failing_error;
        return true;
    }
    carry = false;
    registers.ax = answer(registers);
    return carry;
}

namespace {

void start_program() {
    handles.clear();
    default_transfer_area = {};
    command_tail = {};
    fake_dos.console.clear();
    fake_dos.calls.clear();
    command_tail.length = static_cast<uint8_t>(fake_dos.command_tail.size());
    std::memcpy(command_tail.text, (fake_dos.command_tail + "\r").c_str(), fake_dos.command_tail.size() + 1);
}

}  // namespace

int run_on_fake_dos(const marking_mode& mode) {
    start_program();
    return run_marking(mode);
}

int run_program_on_fake_dos(const program& program) {
    start_program();
    return run_program(program);
}
