#pragma once
// DOS's own numbers for the int 21h calls these programs make: function
// numbers (in ah), their sub-functions (in al), error codes (in ax when DOS
// sets the carry flag), the attribute bits of a directory entry and the bits
// of a handle's device information. The DOS platform file, the fake DOS of
// the host tests and those tests all use these, so each number is written
// once. Every call here is in DOS 2.0.
#include <stdint.h>

namespace dos {

enum function : uint8_t {
    set_vector = 0x25,       // al: the interrupt; ds:dx its new handler
    get_free_space = 0x36,   // dl: the drive, 0 the current one; bx the free clusters
    create_file = 0x3C,      // cx: attributes; ds:dx the name; empties a file that is there
    open_file = 0x3D,        // al: an access mode; ds:dx the name
    close_file = 0x3E,       // bx: the handle
    read_file = 0x3F,        // bx, cx bytes to ds:dx; ax the count read, 0 at the end
    write_file = 0x40,       // bx, cx bytes from ds:dx; ax the count written; cx 0 cuts the file there
    delete_file = 0x41,      // ds:dx the name
    move_file_pointer = 0x42,  // al: from where; bx; cx:dx the distance; dx:ax the new position
    file_attributes = 0x43,  // al: get_attributes; ds:dx the name; cx the attributes
    device_control = 0x44,   // al: get_device_info; bx; dx the handle's device information
    exit_program = 0x4C,     // al: the exit status
    find_first_file = 0x4E,  // cx: attributes to include; ds:dx the pattern; the entry goes to the transfer area
    find_next_file = 0x4F,   // the next entry of the search in the transfer area
    file_date_time = 0x57,   // al: get_date_time; bx; cx the time and dx the date, as a directory entry holds them
};

// Interrupts DOS calls on a program's behalf (set with set_vector).
enum vector : uint8_t {
    ctrl_c_vector = 0x23,  // Ctrl-C or Ctrl-Break; DOS puts its own back when the program ends
};

enum open_access : uint8_t { access_read = 0, access_read_write = 2 };
const uint8_t get_attributes = 0;  // file_attributes' al
const uint8_t get_device_info = 0;  // device_control's al
const uint8_t get_date_time = 0;   // file_date_time's al
enum seek_origin : uint8_t { from_start = 0, from_current = 1, from_end = 2 };  // move_file_pointer's al

// A handle's device information: bit 7 for a device.
const uint16_t device_bit = 0x80;

enum error : uint8_t {
    invalid_function = 1,
    file_not_found = 2,
    path_not_found = 3,
    too_many_open_files = 4,
    access_denied = 5,
    invalid_handle = 6,
    no_more_files = 18,
    write_fault = 29,
    read_fault = 30,
};

enum attribute : uint8_t {
    read_only = 0x01,
    hidden = 0x02,
    system = 0x04,
    volume_label = 0x08,
    directory = 0x10,
    archive = 0x20,
};
const uint16_t ordinary_files = 0;  // search attributes: no hidden, system, label or directory
const uint16_t every_file = hidden | system;  // search attributes: files of any attributes, no directory or label

const uint16_t standard_output = 1;  // the handle DOS opens for every program
const uint16_t first_free_handle = 5;  // after the five DOS opens: input, output, error, AUX and PRN

}  // namespace dos
