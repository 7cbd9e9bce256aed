// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// --erase: the chip bulk-erased, its calibration kept.
#include "os/console.h"
#include "os/process.h"
#include "run/calibration/erase_keeping_calibration.h"
#include "run/dialogue.h"
#include "run/operations/operations.h"
#include "run/session.h"

void run_erase(const CommandLine& line)
{
    open_session();
    console_print("Erasing the chip: program memory, user IDs, configuration word and data "
                  "EEPROM.\r\nThe OSCCAL word and the bandgap bits are kept.\r\n");
    ask_to_proceed(line.yes);
    const EraseContext erase = erase_context(line, "");
    reach_chip(line);
    erase_chip(erase);
    leave_chip();
    console_print("Erase Successful.\r\n");
    end_session(line, 0);
}
