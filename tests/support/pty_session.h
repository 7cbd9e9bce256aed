// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Runs the real binary on a pseudo-terminal, as on an operator's console: the test reads
// what the terminal shows and types keys when a prompt appears.
#pragma once

#include "support/run_program.h"

#include <map>
#include <string>
#include <termios.h>
#include <vector>

class PtySession {
public:
    // Standard error goes to `error_file` (the simulator's lines), or nowhere when empty.
    // XDG_STATE_HOME names a folder of the session's own unless `env` sets it.
    PtySession(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               const std::string& error_file = "");
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Waits (up to 20 s, or `timeout_ms`) until the screen output so far contains `text` (at
    // `from` or after it); false on time-out or when the program ended first.
    bool wait_for(const std::string& text, int timeout_ms = 20000, std::size_t from = 0);
    // Waits (up to 20 s) until the program is in a key read, its terminal's line discipline
    // off: a key typed before that would be echoed, and Ctrl-C turned into a signal by the
    // terminal itself. False on time-out.
    bool wait_for_key_read() const;
    void type(const std::string& keys);
    void signal(int sig);
    // Waits for the program to end; its exit status, or 128 + signal.
    int finish();

    const std::string& screen() const { return output; }
    int process_id() const { return pid; }
    // The terminal's settings as the program's terminal holds them now.
    termios settings() const;
    // The settings the terminal had before the program started: read before the fork, as
    // the program may switch the terminal to raw mode as soon as it runs.
    const termios& initial_settings() const { return initial; }

private:
    void read_available(int timeout_ms);
    TempDir state; // the calibration record's folder
    int master = -1;
    int slave = -1;
    int pid = -1;
    int status = -1;
    termios initial{};
    std::string output;
};

bool same_settings(const termios& a, const termios& b);
