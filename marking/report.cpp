// The one routine through which the run prints.
#include "marking/report.h"

#include "platform/platform.h"

namespace {

unsigned length_of(const char* text) {
    unsigned length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

}  // namespace

void print_line(const char* format, const char* text) {
    for (; *format != '\0'; ++format) {
        const char* piece = format;
        unsigned length = 1;
        if (format[0] == '%' && format[1] == 's') {
            piece = text;
            length = length_of(text);
            ++format;
        }
        output(piece, length);
    }
}

const char* decimal(unsigned value, number_text& digits) {
    char* next = digits + sizeof digits - 1;
    *next = '\0';
    do {
        *--next = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return next;
}
