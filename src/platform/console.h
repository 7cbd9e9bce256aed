// Console service: the operator's screen and keyboard.
#pragma once

#include <cstddef>

// Formatted output on standard output, shown at once (also without a line end). Knows
// printf's %d, %s, %04X, %02X and %01X and their kin.
void console_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Clears the whole screen, cursor to the top left, when standard output is a terminal;
// sends nothing otherwise, so that captured output holds only the program's text.
void console_clear_screen();

// Reads one key without echo and returns its code, 0 to 255; keys typed earlier come first.
// On a terminal the line discipline is switched off for this one read only (Ctrl-C arrives
// as code 3). Returns CONSOLE_END_OF_INPUT when standard input has ended.
constexpr int CONSOLE_END_OF_INPUT = -1;
int console_read_key();

enum class WordRead { ok, too_long, end_of_input };

// Reads one whitespace-delimited word from standard input into `buffer` (capacity
// `capacity`, terminator included) and discards the rest of that line. A word that does not
// fit is reported as too_long and nothing is stored past the buffer.
WordRead console_read_word(char* buffer, std::size_t capacity);

// Remembers the terminal's settings and registers their restoration on every way out.
void console_open();
