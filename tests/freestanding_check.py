"""Fails when an object of the marking core needs a symbol that DOS would not have.

usage: freestanding_check.py NM OBJECT...
"""
import re
import subprocess
import sys

# The platform's services and what the compiler emits calls to: the memory
# routines, and the stack protector's failure call in the hardened builds
# (DOS builds without the protector). 32-bit x86 position-independent code
# also reaches its data through the global offset table, and calls the
# protector's failure through a local stub the linker provides.
ALLOWED = {"file_open_to_read", "file_open_to_replace", "file_open_to_update", "file_open_to_compare", "file_rewrite", "file_read",
           "file_write_at", "file_close", "search_first", "search_next", "output_named_by", "output_stop", "output_flush",
           "run_begins", "take_run_lock", "wait_for_run_lock", "next_argument", "slash_options_taken",
           "unknown_arguments_refused", "output", "output_to_standard_error", "exit_with",
           "memcpy", "memset", "memmove", "memcmp",
           "__stack_chk_fail", "_GLOBAL_OFFSET_TABLE_", "__stack_chk_fail_local"}
OWN = {"run_marking", "build_set_file", "mark_scenery_files", "print_line", "decimal", "stop_output_into", "command_asked",
       "scenery_pattern"}

def demangled_base(symbol):
    return re.sub(r"\(.*$", "", symbol)

def main(nm, objects):
    listing = subprocess.run([nm, "-u", "-C", *objects], check=True,
                             capture_output=True, text=True).stdout
    needed = {demangled_base(line.strip()[2:]) for line in listing.splitlines()
              if line.strip().startswith("U ")}
    foreign = sorted(needed - ALLOWED - OWN)
    if foreign:
        print("the marking core needs symbols from outside:", ", ".join(foreign))
        return 1
    print("needs only:", ", ".join(sorted(needed)))
    return 0

if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
