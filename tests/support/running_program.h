// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The real binary on pipes, left running so that a test can act while it runs: send a
// signal once a text has appeared, see it stopped, let it go on.
#pragma once

#include "support/run_program.h"

#include <string>
#include <sys/types.h>

class RunningProgram {
public:
    // Starts the program as run_program does; `run.input` is its whole standard input.
    explicit RunningProgram(const ProgramRun& run);
    ~RunningProgram(); // kills the program if it still runs
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Waits (up to 60 s) until standard output so far contains `text`, `times` times; false on
    // time-out or when the program ended first.
    bool wait_for(const std::string& text, std::size_t times = 1);
    void signal(int sig);
    // Waits (up to 60 s) until the program is stopped by a signal; false on time-out or
    // when it ended.
    bool wait_until_stopped();
    // Waits for the end (a program that shows no sign of life for 60 s is killed); what the
    // program wrote and how it ended.
    ProgramResult finish();

    const std::string& out() const { return result.out; }
    pid_t pid() const { return child; }

private:
    // Moves the input on and collects what the program wrote; true when anything moved.
    bool pump(int timeout_ms);

    // Every run that erases a chip appends to the calibration record: by default it goes to
    // a folder of this run's own, never to the home of whoever runs the tests.
    TempDir state;
    pid_t child = -1;
    int in_fd = -1;
    int out_fd = -1;
    int err_fd = -1;
    std::string input;
    std::size_t sent = 0;
    bool ended = false;
    ProgramResult result;
};
