// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The programming run: the file into the chip, the one fixed order of steps.
#include "link/power.h"
#include "os/console.h"
#include "os/process.h"
#include "run/banners.h"
#include "run/calibration/guard.h"
#include "run/dialogue.h"
#include "run/intake.h"
#include "run/keep_eeprom.h"
#include "run/operations/operations.h"
#include "run/operations/production.h"
#include "run/operations/program_chip.h"
#include "run/session.h"
#include "run/summary.h"

#include <cstring>

namespace {

constexpr std::size_t PATH_CAPACITY = 162; // 161 characters and the terminator

[[noreturn]] void refuse_long_path()
{
    console_print("\r\nThe path of the hex file is longer than 161 characters.\r\n"
                  "Move the file to a shorter path, or run from its folder.\r\n");
    leave_process(1);
}

void ask_for_path(char* path)
{
    console_clear_screen();
    print_start_banner();
    programmer_off();
    console_print("\r\nEnter path and filename of hexfile to be burned into PIC:\r\n");
    switch (console_read_word(path, PATH_CAPACITY)) {
    case WordRead::ok:
        return;
    case WordRead::too_long:
        refuse_long_path();
    case WordRead::end_of_input:
        console_print("\r\nNo path given: standard input ended before a file name was typed.\r\n");
        leave_process(1);
    }
}

} // namespace

void run_program(const CommandLine& line)
{
    char path[PATH_CAPACITY] = {};
    if (line.has_file) {
        const std::size_t length = line.file.size();
        if (length >= PATH_CAPACITY) {
            refuse_long_path();
        }
        std::memcpy(path, line.file.c_str(), length + 1);
    } else {
        ask_for_path(path);
    }

    open_session();
    take_in_hex_file(path);
    // The configuration word before the other file's EEPROM: a refusal names the lines of this
    // file, the one read last.
    choose_configuration_word(line, path);
    if (line.eeprom_from) {
        take_eeprom_from(*line.eeprom_from);
    }
    // Chip after chip, a serial number in each, a log: each chip's run in a process of its own.
    if (line.production()) {
        run_production(line, path);
    }
    if (line.keep_eeprom) {
        choose_kept_eeprom_file();
    }
    const EraseContext erase = erase_context(line, path);
    show_summary_and_confirm(line, erase);
    program_the_chip(line, erase);
    end_session(line, 0);
}

void program_the_chip(const CommandLine& line, const EraseContext& erase)
{
    reach_chip(line);
    program_chip(erase);
    leave_chip();
    console_print("Programming Successful.\r\n");
}
