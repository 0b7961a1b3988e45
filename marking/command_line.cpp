// The command line: the check, help and the version on request, and, where the system's
// programs refuse what they do not know, a usage error for anything else.
// Nothing is touched unless the command line asks for the run.
#include "marking/marking.h"
#include "marking/report.h"

namespace {

bool same_text(const char* a, const char* b) {
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// "/?" or "/C" (either case), compared without a call: on DOS they are the
// comparisons made.
bool is_slash_option(const char* argument, char option) {
    return argument[0] == '/' && upper_case_of(argument[1]) == option && argument[2] == '\0';
}

}  // namespace

command command_asked(const char*& argument) {
    if (!next_argument(argument)) return command_run;
    bool slash_help = slash_options_taken && is_slash_option(argument, '?');
    bool slash_check = slash_options_taken && is_slash_option(argument, 'C');
    if (!unknown_arguments_refused) return slash_help ? command_help : slash_check ? command_check : command_run;
    if (next_argument(argument)) return command_unknown_argument;  // one option at a time
    if (slash_help || same_text(argument, "--help") || same_text(argument, "-h")) return command_help;
    if (slash_check || same_text(argument, "--check")) return command_check;
    if (same_text(argument, "--version")) return command_version;
    return command_unknown_argument;
}

exit_status run_program(const program& program) {
    const char* argument = "";
    command asked = command_asked(argument);
    switch (asked) {
    case command_run: case command_check: break;
    case command_help: print_line(program.help, set_title); return output_flush() ? status_done : status_output_failed;
    case command_version: print_line(program.version, ""); return output_flush() ? status_done : status_output_failed;
    case command_unknown_argument:
        output_to_standard_error = true;  // as every tool of these systems reports its usage
        print_line(program.unknown_argument, argument);
        return status_usage;
    }
    return run_marking(program.mode, asked == command_check);
}
