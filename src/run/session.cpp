// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/session.h"

#include "chip/chip_calibration.h"
#include "chip/identify_chip.h"
#include "link/power.h"
#include "os/console.h"
#include "os/process.h"
#include "run/banners.h"
#include "run/dialogue.h"

void open_session()
{
    console_clear_screen();
    programmer_off();
    print_title();
}

void reach_chip(const CommandLine& line)
{
    ask_for_chip(line.yes);
    enter_program_mode();
    identify_chip();
    // The operations that erase read the calibration first and refuse it in its check, so
    // that their lines show what a data line held low reads.
    if (!operation_erases(line.operation)) {
        refuse_a_data_line_held_low();
    }
}

void refuse_a_data_line_held_low()
{
    if (chip_calibration.device_word != 0) {
        return;
    }
    console_print_failure("The device ID reads 0000: the data line stays low (a chip in backwards, "
                          "a short, pin 11 not wired), and nothing read from the chip can be "
                          "trusted. Nothing has been erased or written.\r\n");
    console_print_failure("Test the programmer with an empty socket first: it must say that the "
                          "chip is dead or not inserted.\r\n");
    programmer_off();
    leave_process(1);
}

void leave_chip() { programmer_off(); }

void end_session(const CommandLine& line, int status)
{
    wait_for_removal(line.yes, status);
    leave_process(status);
}
