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

// The work with the chip is over: the programmer goes off before the result is printed.
void leave_chip();

// After the result: the final key ("Remove PIC from programmer ...", skipped with --yes),
// then the process ends with `status`.
[[noreturn]] void end_session(const CommandLine& line, int status);
