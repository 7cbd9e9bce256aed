// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "support/pty_session.h"

#include "support/program_command.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

PtySession::PtySession(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, const std::string& error_file)
{
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    ProgramCommand command(args, {{"TERM", "xterm"}, {"XDG_STATE_HOME", state.path()}}, env);
    tcgetattr(slave, &initial);

    pid = fork();
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        const int null = error_file.empty()
                             ? open("/dev/null", O_WRONLY)
                             : open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, 2); // the simulator's lines stay off the screen
        close(master);
        close(slave);
        close(null);
        command.exec();
        _exit(127);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
}

PtySession::~PtySession()
{
    if (pid > 0 && status < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(master);
    close(slave);
}

void PtySession::read_available(int timeout_ms)
{
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, timeout_ms) <= 0) {
        return;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(master, buffer, sizeof buffer)) > 0) {
        output.append(buffer, std::size_t(n));
    }
}

bool PtySession::wait_for(const std::string& text, int timeout_ms, std::size_t from)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (output.find(text, from) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        read_available(50);
    }
    return true;
}

bool PtySession::wait_for_key_read() const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if ((settings().c_lflag & ICANON) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void PtySession::type(const std::string& keys)
{
    if (write(master, keys.data(), keys.size()) != ssize_t(keys.size())) {
        throw std::runtime_error("typing failed");
    }
}

void PtySession::signal(int sig) { kill(pid, sig); }

int PtySession::finish()
{
    int wstatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            break;
        }
        read_available(20);
    }
    read_available(0);
    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return status;
}

termios PtySession::settings() const
{
    termios t{};
    tcgetattr(slave, &t);
    return t;
}

bool same_settings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}
