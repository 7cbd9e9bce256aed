// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// A piece of work in a process of its own: a chip of a production loop, whose steps end
// their process as a single run's do, so that nothing of one chip's run reaches the next.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// How a child ended, and what it said.
struct ChildEnding {
    bool started = false;   // false: the child could not be made (see `failure`)
    int status = -1;        // its exit status, when it exited
    int signal = 0;         // the signal that ended it, when one did
    std::string output;     // the end of what it wrote to standard output (a few KiB)
    std::string report;     // everything it wrote to its report descriptor
    std::string failure;    // why it could not be made
    bool timed_out = false; // it outlived its time limit and was ended
};

// Runs `work` in a child process that must end itself (it is never let back into the
// caller's code: should `work` return, the child leaves with status 1). The child's standard
// input is /dev/null, so that it takes no key meant for this process; its standard output
// goes through this process to its own, byte for byte as it comes, and its standard error
// is this process's. `work` gets a descriptor to write its report to (short lines, read back
// into ChildEnding::report); the report is read as it comes, so a child killed halfway has
// said what it said. Returns once the child has ended and its output is through.
// `time_limit` (seconds, 0 for none): a child still running then is sent SIGTERM (and SIGCONT,
// should it be stopped), so that it ends as that signal ends it, its own ways out taken; one
// that is still there a grace period later is killed.
ChildEnding run_in_child(const std::function<void(int report_fd)>& work, double time_limit = 0);

// Sleeps `seconds` of real time (the half second between two looks at a socket), ended early
// by an ending signal that the process defers.
void sleep_seconds(double seconds);
