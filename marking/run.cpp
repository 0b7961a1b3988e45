// The run: both files opened first, then the set file, then the marking pass;
// and the rules on which file the run may write and where its output may go.
// The check takes the same steps, comparing where the run writes.
#include "marking/marking.h"
#include "marking/report.h"

namespace {

const char world_name[] = "world.vis";
const char set_name[] = "qvn.vis";

// Where output may go. Never into the world file, the set file or a scenery
// file, stamped or passed over (patch >> WORLD.VIS, patch > QVN.VIS, patch
// >> ABC-QVN3.BGL): the log would change the world file or end up in the
// set. The names as DOS's search takes them, asked of the directory before
// the first line, and again after a wait for another run.
constexpr dos_pattern world_pattern = world_name, set_pattern = set_name;
const dos_pattern* const output_refused_names[] = {&world_pattern, &set_pattern, &scenery_pattern, nullptr};

void drop_output_named_by_the_directory(file_identity& output) {
    if (output_named_by(output_refused_names, output)) output_stop();
}

// One run at a time: the run's lock, waited for when another run holds it.
// A run that waited opens the world file again: the other run may have
// left another file under its name, or none, and the log may have been
// renamed to a name of the set meanwhile. Output into the world file stops
// at its open, before the waiting line. Where the file system cannot lock,
// the run goes on without it, as a DOS run does.
file_ref open_world_file(run_files& files) {
    file_ref world = file_open_to_read(world_name, files.world);
    if (!is_open(world)) return world;
    stop_output_into(files, files.world);
    if (take_run_lock(world) != lock_busy) return world;
    print_line(waiting_for_other_run, "");
    wait_for_run_lock(world);
    drop_output_named_by_the_directory(files.output);
    file_close(world);
    world = file_open_to_read(world_name, files.world);
    stop_output_into(files, files.world);
    return world;
}

// The check's closing line: the set as the run would leave it, or how many
// scenery files are patched when the run would change something.
void say_how_switched(const marking_mode& mode, const run_account& account) {
    if (!account.would_change) return print_line(mode.switched, "");
    number_text digits;
    print_line(mode.not_switched_format, decimal(account.patched, digits));
    print_line(files_patched, decimal(account.scenery_files, digits));
}

}  // namespace

// A file may take one of those names later (renamed while the run works):
// output also stops at the open of a file it would land in.
void stop_output_into(const run_files& files, const file_identity& opened) {
    if (same_file(files.output, opened)) output_stop();
}

exit_status run_marking(const marking_mode& mode, bool checking) {
    run_begins();
    run_files files = {};
    run_account account = {};
    account.checking = checking;
    drop_output_named_by_the_directory(files.output);

    // Locked before the set file is looked up: a second run finds it made.
    file_ref world = open_world_file(files);
    if (!is_open(world)) {
        print_line(world == file_absent ? world_not_found : unable_to_open, world_message_name);
        return status_world_not_opened;
    }

    // A check finds no set file where the run would make one.
    file_ref set_file = checking ? file_open_to_compare(set_name, files.set_file, true)
                                 : file_open_to_replace(set_name, files.set_file);
    if (is_open(set_file) && same_file(files.set_file, files.world)) {  // a second name for the world file
        file_close(set_file);
        set_file = file_refused;
    }
    if (!is_open(set_file) && !(checking && set_file == file_absent)) {
        print_line(unable_to_open, set_message_name);
        return status_set_not_opened;
    }
    stop_output_into(files, files.set_file);

    bool intact = build_set_file(world, set_file, mode.set_marker, account);
    intact = mark_scenery_files(mode, files, account) && intact;
    if (checking) say_how_switched(mode, account);

    exit_status status = !intact ? status_step_failed : account.would_change ? status_would_change : status_done;
    if (!file_close(world)) {
        print_line(unable_to_close, world_message_name);
        status = status_world_close_failed;
    }
    return status;
}
