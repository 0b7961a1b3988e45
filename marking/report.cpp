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

// The format goes out in pieces, one output call each: the text for "%s", a
// line feed alone, and each run of the format up to the next '%' or line feed.
void print_line(const char* format, const char* text) {
    while (*format != '\0') {
        const char* piece = format;
        unsigned length = 1;
        if (format[0] == '%' && format[1] == 's') {
            piece = text;
            length = length_of(text);
            format += 2;
        } else {
            while (*format != '\n' && format[length] != '\0' && format[length] != '\n' && format[length] != '%')
                ++length;
            format += length;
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
