// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The operator's part of every operation: the go-ahead, the two hardware prompts and the
// final key. With --yes (`yes`) none of them waits and none is printed: a script has no one
// at the keyboard.
#pragma once

// "\r\nAborting\r\n", the programmer off, status 1.
[[noreturn]] void abort_run();

// "Proceed? (y/n)": only a lower-case y goes on; any other key, or input that has ended,
// aborts the run.
void ask_to_proceed(bool yes);

// "Apply power..." and "Insert the PIC...", one key each, then the line they took turns on
// blanked. Input that has ended aborts the run: the chip must not be powered without the
// operator having answered.
void ask_for_chip(bool yes);
// The first of them alone, for a loop that finds each chip as it is inserted.
void ask_for_power(bool yes);

// "Remove PIC from programmer then press spacebar. <spacebar>", one key, a line end. The
// run's result is shown by now and ends with `status`: an ending signal from here on (Ctrl-C
// at the key) ends the process with that status too, after a line end.
void wait_for_removal(bool yes, int status);
