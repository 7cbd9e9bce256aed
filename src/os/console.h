// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Console service: the operator's screen and keyboard.
#pragma once

#include <cstddef>
#include <string>

// Formatted output on standard output, shown at once (also without a line end). Knows
// printf's %d, %s, %04X, %02X and %01X and their kin.
void console_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for a line of a failure or a refusal that ends the run: the text is also added to
// the run's failure text (note_failure_text), which a production loop's chip reports.
void console_print_failure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Clears the whole screen, cursor to the top left, when standard output is a terminal;
// sends nothing otherwise, so that captured output holds only the program's text.
void console_clear_screen();

// Reads one key without echo and returns its code, 0 to 255; keys typed earlier come first.
// On a terminal the line discipline is switched off for this one read only, and:
// - the terminal's interrupt and quit characters (Ctrl-C and Ctrl-\ as a rule) raise SIGINT
//   and SIGQUIT once the terminal is back as it was, so they end the run as on any other
//   input; the code comes back only when the signal does not end the process;
// - a key that sends an escape sequence (an arrow, a function key, Alt and a key) is one key:
//   its code is ESC (27) and the rest of its bytes are dropped.
// Returns CONSOLE_END_OF_INPUT when standard input has ended, CONSOLE_INTERRUPTED when an
// ending signal that this process defers came during the wait (see defer_endings).
constexpr int CONSOLE_END_OF_INPUT = -1;
constexpr int CONSOLE_INTERRUPTED = -2;
int console_read_key();

enum class WordRead { ok, too_long, end_of_input };

// Reads one whitespace-delimited word from standard input into `buffer` (capacity
// `capacity`, terminator included) and discards the rest of that line. A word that does not
// fit is reported as too_long and nothing is stored past the buffer.
WordRead console_read_word(char* buffer, std::size_t capacity);

// From here on everything the process writes to standard output (the console's text, the
// message of a signal that ends the run) goes to standard error; returns a descriptor of
// standard output as it was, for data that must arrive there alone. -1 when it cannot be had.
int console_move_to_standard_error();

// True when standard input is a terminal: someone at the keyboard, not a pipe or a file.
bool console_input_is_terminal();

// Remembers the terminal's settings and registers their restoration on every way out.
void console_open();
