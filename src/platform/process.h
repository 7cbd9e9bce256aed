// Process service: every way out of the program goes through here.
//
// Leaving hooks run in the reverse order of registration: the programmer link registers
// the one that switches the programmer off, the port backend the one that releases the
// port (or, for the simulated programmer, saves the chip), the console the one that
// restores the terminal. Hooks must be async-signal-safe: a signal ends the process through
// them too.
#pragma once

using LeavingHook = void (*)();

void at_leaving(LeavingHook hook);

// Runs the leaving hooks once and ends the process with `status`.
[[noreturn]] void leave_process(int status);

// Installs the handlers that end a run on SIGINT, SIGTERM, SIGHUP and SIGQUIT.
// `on_signal` runs first, in the handler (it must be async-signal-safe), then `message` is
// written to standard output, then the leaving hooks run, and the process ends with
// status 1.
void install_signal_endings(void (*on_signal)(), const char* message);

// Between these two an ending signal does not end the run: it is remembered, and
// release_endings then ends the run exactly as the signal would have (the `on_signal`
// action, the message, the hooks, status 1). leave_process still ends the run at once, a
// failure included. For work that must not be cut off halfway, such as putting back what an
// erase took from the chip.
void hold_endings();
void release_endings();
