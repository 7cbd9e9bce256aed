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

    // Waits (up to 60 s) until standard output so far contains `text`; false on time-out or
    // when the program ended first.
    bool wait_for(const std::string& text);
    void signal(int sig);
    // Waits (up to 60 s) until the program is stopped by a signal; false on time-out or
    // when it ended.
    bool wait_until_stopped();
    // Waits for the end; what the program wrote and how it ended.
    ProgramResult finish();

    const std::string& out() const { return result.out; }
    pid_t pid() const { return child; }

private:
    void pump(int timeout_ms);

    pid_t child = -1;
    int in_fd = -1;
    int out_fd = -1;
    int err_fd = -1;
    std::string input;
    std::size_t sent = 0;
    bool ended = false;
    ProgramResult result;
};
