// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// --read: the whole chip into a hex file that the program run takes back.
#include "image/hex_writer.h"
#include "os/console.h"
#include "os/file_write.h"
#include "os/printable.h"
#include "os/process.h"
#include "os/state_file.h"
#include "os/text_file.h"
#include "run/calibration/record.h"
#include "run/operations/chip_reading.h"
#include "run/operations/operations.h"
#include "run/session.h"

#include <string>
#include <unistd.h>

namespace {

[[noreturn]] void refuse_path(const std::string& path, const std::string& error)
{
    console_print("Cannot write %s: %s\r\n", printable(path).c_str(), printable(error).c_str());
    leave_process(1);
}

// "-", and any other name of the file that standard output is (/dev/stdout, /dev/fd/1 when
// the shell redirected it): the hex file alone there, the console's text on standard error,
// or the two would be one mixed file that reads back as neither.
bool is_standard_output(const std::string& path)
{
    const int fd = descriptor_named_by(path);
    return path == "-" || (fd >= 0 && same_open_file(fd, STDOUT_FILENO));
}

OutputTarget standard_output_target(const std::string& path)
{
    OutputTarget target;
    std::string error;
    const int fd = console_move_to_standard_error();
    if (fd < 0 || !prepare_stream_output(fd, target, error)) {
        refuse_path(path, fd < 0 ? "standard output cannot be had" : error);
    }
    return target;
}

} // namespace

void run_read(const CommandLine& line)
{
    const std::string& path = line.file;
    const bool to_standard_output = is_standard_output(path);
    OutputTarget target = to_standard_output ? standard_output_target(path) : OutputTarget{};
    open_session();
    std::string error;
    // The calibration record and the kept EEPROM files: a read there would take their place.
    const std::string state = user_state_folder();
    if (!to_standard_output && !state.empty() && lies_within(path, state + "/" + RECORD_FOLDER)) {
        refuse_path(path, "it lies in " + state + "/" + RECORD_FOLDER +
                              ", which holds the calibration record and the chips' kept data "
                              "EEPROM; give the backup a place of its own");
    }
    // A path that cannot be written is told before the chip is powered, not after the read.
    if (!to_standard_output && !prepare_output(path, target, error)) {
        refuse_path(path, error);
    }
    // The simulated programmer's trace or memory file, which this run writes as it goes.
    if (target.stream_fd < 0 && target.exists) {
        if (const char* role = output_file_role(target.device, target.inode)) {
            refuse_path(path, std::string("The same file as ") + role + ", which this run writes");
        }
    }
    reach_chip(line);
    const std::string note = "is left out of " + printable(path);
    const ChipContents chip = read_whole_chip(note.c_str());
    leave_chip();

    const bool whole = chip.has_program && chip.has_eeprom;
    // A protected chip gives part of an image: it never takes the place of an earlier file,
    // which may well be the whole backup of this chip.
    if (!whole && target.exists) {
        console_print("%s is kept as it was: a read that leaves out protected memory does not "
                      "replace a file.\r\n",
                      printable(path).c_str());
        end_session(line, 1);
    }
    // Written only now that the read is complete; until the rename an earlier file at the
    // path keeps what it held.
    if (!write_output(target, format_hex_file(chip), whole, error)) {
        refuse_path(path, error);
    }
    console_print(whole ? "Chip read into %s.\r\n"
                        : "Chip read into %s, but for its protected "
                          "memory.\r\n",
                  printable(path).c_str());
    end_session(line, whole ? 0 : 1);
}
