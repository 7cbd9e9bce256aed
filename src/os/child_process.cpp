// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "os/child_process.h"

#include "os/clock.h"
#include "os/fd_write.h"
#include "os/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What is kept of the child's output: enough for its last lines.
constexpr std::size_t OUTPUT_KEPT = 4096;
// After SIGTERM a child in the middle of a chip's erase window still restores the
// calibration before it ends: seconds of pauses on the slowest timing.
constexpr double GRACE_SECONDS = 30;

void close_both(int (&fds)[2])
{
    for (int& fd : fds) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
}

// Reads what there is; false once the other end is closed.
bool drain(int fd, std::string& into, bool relay, std::size_t keep)
{
    char piece[4096];
    const ssize_t got = read(fd, piece, sizeof piece);
    if (got < 0) {
        return errno == EINTR || errno == EAGAIN;
    }
    if (got == 0) {
        return false;
    }
    if (relay) {
        fd_write_all(STDOUT_FILENO, piece, std::size_t(got));
    }
    into.append(piece, std::size_t(got));
    if (keep > 0 && into.size() > keep) {
        into.erase(0, into.size() - keep);
    }
    return true;
}

} // namespace

ChildEnding run_in_child(const std::function<void(int report_fd)>& work, double time_limit)
{
    ChildEnding ending;
    int output[2] = {-1, -1};
    int report[2] = {-1, -1};
    if (pipe2(output, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
        ending.failure = std::strerror(errno);
        close_both(output);
        close_both(report);
        return ending;
    }
    const pid_t loop = getpid();
    const pid_t child = fork();
    if (child < 0) {
        ending.failure = std::strerror(errno);
        close_both(output);
        close_both(report);
        return ending;
    }
    if (child == 0) {
        // A loop killed outright (kill -9) takes its chip's run with it, through the run's
        // own ending: held where the chip must not be cut off, the calibration restored.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != loop) {
            _exit(1); // the loop was gone before the line above
        }
        const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(output[1], STDOUT_FILENO) < 0) {
            _exit(1);
        }
        close(null);
        close(output[0]);
        close(output[1]);
        close(report[0]);
        become_child();
        work(report[1]);
        leave_process(1);
    }
    ending.started = true;
    close(output[1]);
    close(report[1]);
    output[1] = report[1] = -1;
    bool output_open = true;
    bool report_open = true;
    const double started = monotonic_seconds();
    bool killed = false;
    while (output_open || report_open) {
        pollfd fds[2] = {{output_open ? output[0] : -1, POLLIN, 0},
                         {report_open ? report[0] : -1, POLLIN, 0}};
        int timeout_ms = -1;
        if (time_limit > 0 && !killed) {
            const double limit = ending.timed_out ? time_limit + GRACE_SECONDS : time_limit;
            const double left = limit - seconds_since(started);
            if (left <= 0) {
                if (!ending.timed_out) {
                    ending.timed_out = true;
                    kill(child, SIGTERM);
                    kill(child, SIGCONT);
                } else {
                    killed = true;
                    kill(child, SIGKILL);
                }
                continue;
            }
            timeout_ms = int(left * 1000) + 1;
        }
        if (poll(fds, 2, timeout_ms) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (output_open && fds[0].revents != 0) {
            output_open = drain(output[0], ending.output, true, OUTPUT_KEPT);
        }
        if (report_open && fds[1].revents != 0) {
            report_open = drain(report[0], ending.report, false, 0);
        }
    }
    close_both(output);
    close_both(report);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            ending.failure = std::strerror(errno);
            return ending;
        }
    }
    if (WIFEXITED(status)) {
        ending.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        ending.signal = WTERMSIG(status);
    }
    return ending;
}

// Real time whatever clock the pauses run on: the half second between two looks at a socket
// is the bench's, not the simulated programmer's.
void sleep_seconds(double seconds)
{
    timespec left{};
    left.tv_sec = time_t(seconds);
    left.tv_nsec = long((seconds - double(left.tv_sec)) * 1e9);
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        if (ending_noted()) {
            return;
        }
    }
}
