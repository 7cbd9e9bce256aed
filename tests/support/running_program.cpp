// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "support/running_program.h"

#include "support/program_command.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto PATIENCE = std::chrono::seconds(60);

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

} // namespace

RunningProgram::RunningProgram(const ProgramRun& run) : input(run.input)
{
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    ProgramCommand command(run.args, {{"PATH", "/usr/bin:/bin"}, {"XDG_STATE_HOME", state.path()}},
                           run.env, run.wrapper, run.binary);
    // A program that ends before it has read its input (a refusal at the start) must not
    // take this process with it: the write fails with EPIPE instead. The program gets the
    // default action back.
    std::signal(SIGPIPE, SIG_IGN);
    child = fork();
    if (child == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd :
             {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
            close(fd);
        }
        if (run.in_child) {
            run.in_child();
        }
        command.exec();
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    in_fd = in_pipe[1];
    out_fd = out_pipe[0];
    err_fd = err_pipe[0];
    set_nonblocking(in_fd);
    set_nonblocking(out_fd);
    set_nonblocking(err_fd);
    if (input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
}

RunningProgram::~RunningProgram()
{
    if (!ended && child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    for (int fd : {in_fd, out_fd, err_fd}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

// Waits up to `timeout_ms` for something to happen.
bool RunningProgram::pump(int timeout_ms)
{
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) {
        fds[n++] = {out_fd, POLLIN, 0};
    }
    if (err_fd >= 0) {
        fds[n++] = {err_fd, POLLIN, 0};
    }
    if (in_fd >= 0) {
        fds[n++] = {in_fd, POLLOUT, 0};
    }
    if (n == 0 || poll(fds, nfds_t(n), timeout_ms) <= 0) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        if (fds[i].revents == 0) {
            continue;
        }
        if (fds[i].fd == in_fd) {
            const ssize_t w = write(in_fd, input.data() + sent, input.size() - sent);
            if (w > 0) {
                sent += std::size_t(w);
            }
            if (sent == input.size() || (w < 0 && errno != EAGAIN)) {
                close(in_fd);
                in_fd = -1;
            }
            continue;
        }
        char buffer[65536];
        const ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
        if (r > 0) {
            (fds[i].fd == out_fd ? result.out : result.err).append(buffer, std::size_t(r));
        } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
            int& fd = fds[i].fd == out_fd ? out_fd : err_fd;
            close(fd);
            fd = -1;
        }
    }
    return true;
}

bool RunningProgram::wait_for(const std::string& text, std::size_t times)
{
    // Counted as far as `times`: an empty text, found everywhere, ends the count too.
    const auto come = [&] {
        std::size_t n = 0;
        for (std::size_t at = result.out.find(text); at != std::string::npos && n < times;
             at = result.out.find(text, at + text.size())) {
            ++n;
        }
        return n == times;
    };
    const auto deadline = Clock::now() + PATIENCE;
    while (!come()) {
        if (Clock::now() > deadline || (out_fd < 0 && err_fd < 0)) {
            return false;
        }
        pump(20);
    }
    return true;
}

void RunningProgram::signal(int sig) { kill(child, sig); }

bool RunningProgram::wait_until_stopped()
{
    const auto deadline = Clock::now() + PATIENCE;
    while (Clock::now() < deadline) {
        int wstatus = 0;
        const pid_t got = waitpid(child, &wstatus, WNOHANG | WUNTRACED);
        if (got == child && WIFSTOPPED(wstatus)) {
            pump(0);
            return true;
        }
        if (got == child) {
            ended = true;
            result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
            return false;
        }
        pump(10);
    }
    return false;
}

ProgramResult RunningProgram::finish()
{
    auto deadline = Clock::now() + PATIENCE;
    while ((out_fd >= 0 || err_fd >= 0) && Clock::now() < deadline) {
        if (pump(50)) {
            deadline = Clock::now() + PATIENCE;
        }
    }
    if (!ended) {
        int wstatus = 0;
        if (out_fd >= 0 || err_fd >= 0) {
            kill(child, SIGKILL);
        }
        waitpid(child, &wstatus, 0);
        ended = true;
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
    return result;
}
