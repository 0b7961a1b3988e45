// The command line: help and the version on request, and, where the system's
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

// "/?", compared without a call: on DOS it is the one comparison made.
bool is_slash_help(const char* argument) {
    return argument[0] == '/' && argument[1] == '?' && argument[2] == '\0';
}

}  // namespace

command command_asked(const char*& argument) {
    if (!next_argument(argument)) return command_run;
    bool slash_help = slash_asks_for_help && is_slash_help(argument);
    if (!unknown_arguments_refused) return slash_help ? command_help : command_run;
    if (next_argument(argument)) return command_unknown_argument;  // one option at a time
    if (slash_help || same_text(argument, "--help") || same_text(argument, "-h")) return command_help;
    if (same_text(argument, "--version")) return command_version;
    return command_unknown_argument;
}

exit_status run_program(const program& program) {
    const char* argument = "";
    switch (command_asked(argument)) {
    case command_run: break;
    case command_help: print_line(program.help, set_title); return output_flush() ? status_done : status_output_failed;
    case command_version: print_line(program.version, ""); return output_flush() ? status_done : status_output_failed;
    case command_unknown_argument:
        output_to_standard_error = true;  // as every tool of these systems reports its usage
        print_line(program.unknown_argument, argument);
        return status_usage;
    }
    return run_marking(program.mode);
}
