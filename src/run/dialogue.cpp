// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/dialogue.h"

#include "link/power.h"
#include "os/console.h"
#include "os/process.h"

namespace {

const char* const BLANK_PROMPT_LINE =
    "                                                                        ";

void wait_for_operator(const char* prompt)
{
    console_print("%s", prompt);
    if (console_read_key() < 0) { // the input ended, or an ending came meanwhile
        abort_run();
    }
}

} // namespace

void abort_run()
{
    console_print("\r\nAborting\r\n");
    programmer_off();
    leave_process(1);
}

void ask_to_proceed(bool yes)
{
    if (yes) {
        return;
    }
    console_print("Proceed? (y/n)");
    if (console_read_key() != 'y') {
        abort_run();
    }
}

void ask_for_chip(bool yes)
{
    if (yes) {
        return;
    }
    // "(spacebar)" in round brackets here and "<spacebar>" in angle brackets at the removal
    // prompt are the program's own texts, different as they have always been: kept on purpose.
    wait_for_operator("\rApply power to your NOPPP hardware now. Spacebar when done. (spacebar)");
    wait_for_operator("\rInsert the PIC to be programmed into your NOPPP hardware now. (spacebar)");
    // Blanks the line the prompts took turns on, as wide as the longest of them.
    console_print("\r%s", BLANK_PROMPT_LINE);
}

void ask_for_power(bool yes)
{
    if (yes) {
        return;
    }
    wait_for_operator("\rApply power to your NOPPP hardware now. Spacebar when done. (spacebar)");
    console_print("\r%s\r", BLANK_PROMPT_LINE);
}

void wait_for_removal(bool yes, int status)
{
    // The result is out: a Ctrl-C at the key, or any ending from here, changes nothing of it.
    end_endings_with(status, "\r\n");
    if (yes) {
        return;
    }
    // "<spacebar>" in angle brackets, unlike the "(spacebar)" of the two hardware prompts:
    // the program's own text, kept on purpose.
    console_print("Remove PIC from programmer then press spacebar. <spacebar>");
    console_read_key();
    console_print("\r\n");
}
