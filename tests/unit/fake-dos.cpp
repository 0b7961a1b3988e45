// A small DOS behind int 21h, linked in place of the real call so that the
// DOS platform file runs on the host. It answers as DOS does where DOSBox's
// image driver does not: a read-only file refuses to open for writing and to
// be deleted (error 5; unless told to answer as the DOSBoxes do), a write that needs a cluster the drive lacks takes fewer bytes than
// asked (as FreeDOS does), a write of no bytes cuts the file, find first
// answers error 2 when nothing matches, and a new handle is the lowest free.
// A directory refuses an open, a create and a delete with error 5, and so
// does an open file a delete, as DOS with SHARE loaded does.
#include "fake-dos.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

fake_dos_state fake_dos;
// The transfer area DOS gives a program (at PSP:80h): find first and find
// next leave their entries in it.
find_entry default_transfer_area;
// Stands for the program's handler: only its address is used.
extern "C" const char ignore_ctrl_c[] = "";
command_tail_area command_tail;

namespace {

using namespace dos;

const char disk_garbage = '\xE5';

struct open_handle {
    dos_file* file;
    uint32_t position;
};
std::vector<open_handle> handles;  // index + first_free_handle is the DOS handle
size_t search_index = 0;
uint32_t output_position = 0;  // handle 1's, when it is a file

bool same_name(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

dos_file* find(const char* name) {
    for (dos_file& file : fake_dos.files)
        if (same_name(file.name, name)) return &file;
    return nullptr;
}

// The file handle 1 is, or none while it is the console.
dos_file* output_file() {
    return fake_dos.output_file.empty() ? nullptr : find(fake_dos.output_file.c_str());
}

bool refuses_writing(const dos_file& file) {
    return (file.attributes & directory) || (fake_dos.read_only_honoured && (file.attributes & read_only));
}

bool carry = false;  // what the call in progress reports

size_t clusters_of(size_t size) {
    return (size + fake_dos.cluster_size - 1) / fake_dos.cluster_size;
}

// Empties the file and gives its clusters back to the drive.
void free_clusters_of(dos_file& file) {
    fake_dos.free_clusters += clusters_of(file.bytes.size());
    file.bytes.clear();
}

uint16_t fail(uint16_t error) {
    carry = true;
    return error;
}

uint16_t open(dos_file* file, bool writing) {
    if (!file) return fail(file_not_found);
    if ((file->attributes & directory) || (writing && refuses_writing(*file))) return fail(access_denied);
    size_t index = 0;
    while (index < handles.size() && handles[index].file) ++index;
    if (index == handles.size()) handles.emplace_back();
    handles[index] = {file, 0};
    return static_cast<uint16_t>(index + first_free_handle);
}

// SHARE refuses to delete a file that a handle holds open.
bool is_open(const dos_file* file) {
    return std::any_of(handles.begin(), handles.end(), [file](const open_handle& h) { return h.file == file; });
}

open_handle* handle_of(uintptr_t bx) {
    if (bx < first_free_handle || bx - first_free_handle >= handles.size()) return nullptr;
    open_handle* h = &handles[bx - first_free_handle];
    return h->file ? h : nullptr;
}

uint16_t write(dos_registers& r) {
    const char* data = reinterpret_cast<const char*>(r.dx);
    open_handle output = {output_file(), output_position};
    if (r.bx == standard_output && !output.file) {
        fake_dos.console.append(data, r.cx);
        return static_cast<uint16_t>(r.cx);
    }
    open_handle* h = r.bx == standard_output ? &output : handle_of(r.bx);
    if (!h) return fail(invalid_handle);
    std::string& bytes = h->file->bytes;
    const size_t position = h->position, old_size = bytes.size();
    if (r.cx == 0) {  // DOS cuts (or extends) the file at the position
        bytes.resize(position, disk_garbage);
        return 0;
    }
    const size_t room = (clusters_of(old_size) + fake_dos.free_clusters) * fake_dos.cluster_size;
    const size_t count = std::min<size_t>(r.cx, room > position ? room - position : 0);
    if (count < r.cx) ++fake_dos.writes_short_of_room;
    if (position + count > old_size) {
        fake_dos.free_clusters -= clusters_of(position + count) - clusters_of(old_size);
        bytes.resize(position + count, disk_garbage);
    }
    bytes.replace(position, count, data, count);
    h->position += static_cast<uint32_t>(count);
    if (h == &output) output_position = output.position;
    return static_cast<uint16_t>(count);
}

// Handle 1's position moved as al says by the signed distance in cx:dx; the new position in dx:ax.
uint16_t move_output(dos_registers& r) {
    const dos_file* file = output_file();
    if (!file) return 0;  // the console has no position
    const int32_t distance = static_cast<int32_t>((r.cx & 0xFFFF) << 16 | (r.dx & 0xFFFF));
    const uint8_t origin = r.ax & 0xFF;
    const int64_t base = origin == from_start ? 0 : origin == from_current ? output_position : file->bytes.size();
    output_position = static_cast<uint32_t>(base + distance);
    r.dx = output_position >> 16;
    return static_cast<uint16_t>(output_position);
}

// How DOSBox-X matches a long name: '?' for any one character, case ignored.
bool matches_character_by_character(const std::string& pattern, const std::string& name) {
    if (name.empty() || name.size() != pattern.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (pattern[i] != '?' && toupper(pattern[i]) != toupper(name[i])) return false;
    return true;
}

// The pattern as DOS takes a '*' in it: '?' to the end of its part.
std::string with_stars_filled(const std::string& pattern) {
    const size_t point = pattern.find('.');
    std::string base = pattern.substr(0, point), extension = point == std::string::npos ? "" : pattern.substr(point + 1);
    for (auto [part, length] : {std::pair<std::string*, size_t>{&base, 8}, {&extension, 3}})
        if (part->find('*') != std::string::npos) *part = part->substr(0, part->find('*')).append(length, '?').substr(0, length);
    return point == std::string::npos ? base : base + "." + extension;
}

bool yield_entry() {
    for (; search_index < fake_dos.files.size(); ++search_index) {
        const dos_file& file = fake_dos.files[search_index];
        // The search's attributes take in hidden and system files.
        if ((file.attributes & fake_dos.search_attribute_mask & ~fake_dos.search_attribute) == 0 &&
            (dos_name_matches(dos_pattern(fake_dos.search_pattern.c_str()), file.name.c_str()) ||
             matches_character_by_character(fake_dos.search_pattern, file.long_name))) {
            std::strcpy(default_transfer_area.name, file.name.c_str());
            default_transfer_area.attribute = file.attributes;
            default_transfer_area.time = file.time;
            default_transfer_area.date = file.date;
            default_transfer_area.size = static_cast<uint32_t>(file.bytes.size());
            ++search_index;
            return true;
        }
    }
    return false;
}

uint16_t answer(dos_registers& r) {
    const uint8_t al = r.ax & 0xFF;
    const char* name = reinterpret_cast<const char*>(r.dx);
    switch (r.ax >> 8) {
    case set_vector:
        if (al == ctrl_c_vector) fake_dos.ctrl_c_handler = r.dx;
        return 0;
    case get_free_space:  // sectors per cluster in ax; free clusters, bytes per sector, all clusters
        r.bx = fake_dos.free_clusters;
        r.cx = 512;
        r.dx = 2847;
        return static_cast<uint16_t>(fake_dos.cluster_size / 512);
    case create_file: {
        dos_file* file = find(name);
        if (file && refuses_writing(*file)) return fail(access_denied);
        if (!file) {
            std::string upper = name;
            for (char& c : upper) c = static_cast<char>(toupper(c));
            fake_dos.files.push_back({upper, "", 0});
            file = &fake_dos.files.back();
        }
        free_clusters_of(*file);
        const uint16_t handle = open(file, true);
        // The attributes the create asks for hold from then on; its own handle writes all the same.
        file->attributes = static_cast<uint8_t>(r.cx);
        return handle;
    }
    case open_file: return open(find(name), al != access_read);
    case close_file: {
        open_handle* h = handle_of(r.bx);
        if (!h) return fail(invalid_handle);
        bool fails = h->file->close_fails;
        h->file = nullptr;
        return fails ? fail(invalid_handle) : 0;
    }
    case read_file: {
        open_handle* h = handle_of(r.bx);
        if (!h) return fail(invalid_handle);
        const size_t asked = std::min<size_t>(r.cx, fake_dos.read_limit);
        size_t count = h->file->bytes.copy(reinterpret_cast<char*>(r.dx), asked,
                                           std::min<size_t>(h->position, h->file->bytes.size()));
        h->position += static_cast<uint32_t>(count);
        return static_cast<uint16_t>(count);
    }
    case write_file: return write(r);
    case delete_file: {
        dos_file* file = find(name);
        if (!file) return fail(file_not_found);
        if (refuses_writing(*file) || is_open(file)) return fail(access_denied);
        // Cleared in place, as DOS marks the entry free: the handles keep pointing at their files.
        free_clusters_of(*file);
        file->name.clear();
        file->long_name.clear();
        return 0;
    }
    case move_file_pointer:
        if (r.bx != standard_output) return fail(invalid_function);  // the run seeks no other handle
        return move_output(r);
    case file_attributes: {
        dos_file* file = find(name);
        if (al != get_attributes) return fail(invalid_function);
        if (!file) return fail(file_not_found);
        r.cx = file->attributes;
        return 0;
    }
    case device_control:
        if (al != get_device_info || r.bx != standard_output) return fail(invalid_function);
        r.dx = output_file() ? fake_dos.output_drive : 0x80D3;  // the console: a device, standard input and output
        return 0;
    case file_date_time: {
        const dos_file* file = output_file();
        if (al != get_date_time || r.bx != standard_output) return fail(invalid_function);
        r.cx = file ? file->time : 0;  // a device: what its entry holds, nothing here
        r.dx = file ? file->date : 0;
        return 0;
    }
    case exit_program: std::abort();  // the run ends by returning its status
    case find_first_file:
        fake_dos.search_pattern = with_stars_filled(name);
        fake_dos.search_attribute = r.cx;
        search_index = 0;
        return yield_entry() ? 0 : fail(file_not_found);
    case find_next_file: return yield_entry() ? 0 : fail(no_more_files);
    }
    return fail(invalid_function);
}

std::string description_of(const dos_registers& r) {
    const char* name = reinterpret_cast<const char*>(r.dx);
    switch (r.ax >> 8) {
    case set_vector: return "set vector " + std::to_string(r.ax & 0xFF);
    case get_free_space: return "free space";
    case create_file: return std::string("create ") + name;
    case open_file: return std::string("open ") + name;
    case close_file: return "close";
    case read_file: return "read";
    case write_file: return "write " + std::to_string(r.cx);
    case delete_file: return std::string("delete ") + name;
    case move_file_pointer: return "seek output " + std::to_string(r.ax & 0xFF);
    case file_attributes: return std::string("attributes ") + name;
    case device_control: return "device information";
    case file_date_time: return "date and time";
    case exit_program: return "exit";
    case find_first_file: return "find first";
    case find_next_file: return "find next";
    }
    return "function " + std::to_string(r.ax >> 8);
}

}  // namespace

bool dos_call(dos_registers& registers) {
    fake_dos.calls.push_back(description_of(registers));
    const uint8_t function = registers.ax >> 8;
    if (fake_dos.check_mode && (function == create_file || function == delete_file ||
                                (function == write_file && registers.bx != standard_output)))
        ADD_FAILURE() << "the check made the call " << fake_dos.calls.back();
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
    fake_dos.ctrl_c_handler = 0;
    const dos_file* output = output_file();
    output_position = output && !fake_dos.output_from_start ? static_cast<uint32_t>(output->bytes.size()) : 0;
    command_tail.length = static_cast<uint8_t>(fake_dos.command_tail.size());
    std::memcpy(command_tail.text, (fake_dos.command_tail + "\r").c_str(), fake_dos.command_tail.size() + 1);
}

}  // namespace

int run_on_fake_dos(const marking_mode& mode) {
    start_program();
    return run_marking(mode, false);
}

int run_program_on_fake_dos(const program& program) {
    start_program();
    return run_program(program);
}
