// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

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

// Runs the leaving hooks once and ends the process with `status` (1 instead of 0 once
// mark_run_failed has been called).
[[noreturn]] void leave_process(int status);

// Something the run was meant to do alongside the programming failed without stopping it
// (a file that the simulated programmer keeps could not be written): however the run ends,
// it ends with status 1. Async-signal-safe.
void mark_run_failed();

// The text that says why the run failed, as its failure or refusal message says it (line ends
// left out), for a run that reports to another process (a production loop's chip): set again
// by each failure, or added to it (`add`) by what follows it; what does not fit in a few KiB
// is cut off. Async-signal-safe, as the leaving steps note their lines too.
void note_failure_text(const char* text, bool add = false);
// "" while no failure has been noted.
const char* failure_text();

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that no file the
// program opens later (the port, above all) takes the place of a standard stream and gets
// the console's text. Called first thing in main; ends the process with status 1 when
// /dev/null cannot be opened.
void open_closed_standard_streams();

// Installs the handlers that end a run on every signal whose default action would end the
// process, but SIGKILL, which cannot be caught, and SIGPIPE, which the console ignores so
// that lost output never stops a run halfway.
//
// An ending signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXFSZ, the
// real-time signals and the rest of its kind) runs `on_signal` first, in the handler (it
// must be async-signal-safe), then writes `message` to standard output, then runs the
// leaving hooks, and the process ends with status 1. It waits while the port says so (see
// set_ending_wait), and while endings are held.
//
// A crash signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP) waits for
// nothing: `on_signal` and the leaving hooks run at once, then the process dies of the same
// signal, as it would have without the handler. SIGSEGV, SIGBUS and SIGABRT that another
// process sent (kill, sigqueue, tgkill from outside) are no fault of this one: they end the
// run as an ending signal does, and wait as it would.
void install_signal_endings(void (*on_signal)(), const char* message);

// The port service says whether an ending must wait for it (an access in progress, a
// self-timed write in the chip), and takes note of one that waits; once the wait is over it
// calls run_deferred_ending. It registers the two itself when a backend is installed, so that
// this service needs to know nothing of the port.
void set_ending_wait(bool (*must_wait)(), void (*note_waiting)());
void run_deferred_ending();

// From hold_endings on, an ending signal is recorded and not acted on. release_endings stops
// holding them; when one came in the meantime, the run ends there, exactly as that signal
// would have ended it. A failure (leave_process) during the hold ends the run at once as
// always, and crash signals are never held. Holds do not nest. The stop signals are held
// with them, whatever the programmer does meanwhile, and stay held after the release until
// the next release_stops.
void hold_endings();
void release_endings();

// A loop of chips, each run in a process of its own (see os/child_process.h): from
// defer_endings on, an ending signal in this process is only noted, and the loop asks
// ending_noted() where it may end, as between two chips; the stop signals stay as they are.
// A child forgets the note and the deferral as it starts (stop_deferring_endings), so that
// its run ends on a signal as a single run does.
void defer_endings();
bool ending_noted();
void stop_deferring_endings();

// In a child that runs one chip of the loop (see os/child_process.h): from become_child on,
// in_child_process() is true; what the loop's process holds (a claimed port) is its to give
// back, not the child's. become_child also stops deferring endings.
void become_child();
bool in_child_process();

// Whether the process is on its way out because of a signal (an ending signal or a crash).
// Async-signal-safe.
bool ending_by_signal();

// From hold_stops to release_stops the stop signals (SIGTSTP from the terminal's suspend
// key, SIGTTIN, SIGTTOU) are blocked: a stop that comes meanwhile takes effect only at
// release_stops. The programmer link holds them while the chip is powered, so that a
// suspended job never leaves its supplies on. Once the process is on its way out, nothing is
// released any more.
void hold_stops();
void release_stops();

// Leaving steps: work that a stretch of the run owes on any way out while it is open (the
// chip's configuration word with its bandgap bits, written back after the erase wiped it).
// An armed step runs once on every way out, a failure, an ending signal, a crash that can
// still run code, before the leaving hooks and so before the port is let go; the steps run
// in the reverse order of arming. They must be async-signal-safe like the hooks. Arming a
// step that is armed already, or disarming one that is not, does nothing.
void arm_leaving_step(LeavingHook step);
void disarm_leaving_step(LeavingHook step);

// The work is done (the result is shown, the final key is awaited): from now on an ending
// signal writes `message` in place of the ending's own and ends the process with `status`
// (1 instead of 0 once mark_run_failed has been called), as the run would have ended.
void end_endings_with(int status, const char* message);
