// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The operations of the command line. Each one runs to its end and leaves the process: with
// status 0 when it succeeded, 1 when it failed or the operator stopped it.
#pragma once

#include "run/command_line.h"

// Programs the chip from the file (asked for when the command line names none or several).
[[noreturn]] void run_program(const CommandLine& line);

// Reads the whole chip into the file.
[[noreturn]] void run_read(const CommandLine& line);
// Compares the chip with the file; writes nothing.
[[noreturn]] void run_verify(const CommandLine& line);
// Tells whether the chip is erased, its calibration aside.
[[noreturn]] void run_blank_check(const CommandLine& line);
// Bulk-erases the chip, keeping its calibration.
[[noreturn]] void run_erase(const CommandLine& line);
// Names the chip and shows its calibration, user IDs and configuration word.
[[noreturn]] void run_info(const CommandLine& line);
// Reads the whole chip and shows it on the screen.
[[noreturn]] void run_dump(const CommandLine& line);
// Tests the programmer's lines from the port, holds each for a meter, identifies a chip.
[[noreturn]] void run_check_board(const CommandLine& line);
// Writes a file of serial number records, a number of the series in each, for --serial-file.
[[noreturn]] void run_make_serial_file(const CommandLine& line);
