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
