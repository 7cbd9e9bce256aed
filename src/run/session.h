// The frame that every operation on the chip shares with the program run: the title, the
// operator's go-ahead and the hardware prompts, programming mode and the identification,
// the work, the programmer off, the result and the final key.
#pragma once

#include "run/command_line.h"

// Clears the screen, switches the programmer off and prints the title.
void open_session();

// "Proceed? (y/n)" when `ask_first` (the operations that write), the two hardware prompts,
// then programming mode and the identification exactly as the program run does them: no
// chip in the socket ends the run there. --yes asks and waits for nothing.
void reach_chip(const CommandLine& line, bool ask_first);

// Ends the run before anything is erased or written, with the programmer off, a message and
// status 1, when the device ID read 0000: no chip has that ID, and a data line held low
// (a chip in backwards, a short) reads 0 everywhere, so nothing read can be the chip's.
// reach_chip asks it; so does the calibration check of the operations that erase.
void refuse_a_data_line_held_low();

// The work with the chip is over: the programmer goes off before the result is printed.
void leave_chip();

// After the result: the final key ("Remove PIC from programmer ...", skipped with --yes),
// then the process ends with `status`.
[[noreturn]] void end_session(const CommandLine& line, int status);
