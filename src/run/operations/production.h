// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The program run for production: chip after chip (--repeat, --on-insert, --count), a serial
// number in each (--serial-at ...), a line of the production log for each (--log). The
// summary and the question come once; each chip then goes through the whole run of a single
// program run, in a process of its own, so that its steps end their process as they always do
// and nothing of one chip's state reaches the next.
#pragma once

#include "run/command_line.h"

// Takes over from the program run once its file (`path`) is loaded, and never returns: ends
// with status 0 when every chip passed, 1 otherwise. Without --repeat it runs the one chip
// as the program run does, logged and with its serial number.
[[noreturn]] void run_production(const CommandLine& line, const char* path);
