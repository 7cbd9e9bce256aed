// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The frame that every operation on the chip goes through, the program run included:
//   open_session();                 the title
//   ... the operation's own go-ahead: the program run's summary and "Proceed? (y/n)"
//       (show_summary_and_confirm), --erase's question; the read-only operations ask none
//   reach_chip(line);               the hardware prompts, programming mode, the identification
//   ... the work with the chip
//   leave_chip();                   the programmer off, before the result is printed
//   ... the result
//   end_session(line, status);      the final key, the process ends
#pragma once

#include "run/command_line.h"

// Clears the screen, switches the programmer off and prints the title.
void open_session();

// The two hardware prompts, then programming mode and the identification: no chip in the
// socket, a chip other than --chip names, a chip of no known type for an operation that
// writes, or a data line held low ends the run there. --yes waits for nothing.
void reach_chip(const CommandLine& line);

// Ends the run before anything is erased or written, with the programmer off, a message and
// status 1, when the device ID read 0000: no chip has that ID, and a data line held low
// (a chip in backwards, a short) reads 0 everywhere, so nothing read can be the chip's.
// reach_chip asks it for the read-only operations, the calibration check for those that
// erase.
void refuse_a_data_line_held_low();

// The work with the chip is over: the programmer goes off before the result is printed.
void leave_chip();

// After the result: the final key ("Remove PIC from programmer ...", skipped with --yes),
// then the process ends with `status`.
[[noreturn]] void end_session(const CommandLine& line, int status);
