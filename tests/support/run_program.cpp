#include "support/run_program.h"

#include "support/program_command.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

} // namespace

std::function<void()> as_user(int id)
{
    return [id] {
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(gid_t(id)) != 0 || setuid(uid_t(id)) != 0)) {
            _exit(126);
        }
    };
}

ProgramResult run_program(const ProgramRun& run)
{
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Every run that erases a chip appends to the calibration record: by default it goes to
    // a folder of this run's own, never to the home of whoever runs the tests.
    const TempDir state;
    ProgramCommand command(run.args, {{"PATH", "/usr/bin:/bin"}, {"XDG_STATE_HOME", state.path()}},
                           run.env, run.wrapper, run.binary);

    // A program that ends before it has read its input (a refusal at the start) must not
    // take this process with it: the write fails with EPIPE instead. The program gets the
    // default action back.
    std::signal(SIGPIPE, SIG_IGN);
    const pid_t pid = fork();
    if (pid == 0) {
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
    set_nonblocking(in_pipe[1]);
    // A program that ends before it has read all of its input (a file it refuses) closes
    // the pipe under the keys still to come: that write must fail, not kill the test.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved {};
    sigaction(SIGPIPE, &ignore, &saved);

    ProgramResult result;
    std::size_t sent = 0;
    int in_fd = in_pipe[1];
    if (run.input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        pollfd fds[3];
        int n = 0;
        if (out_open) {
            fds[n++] = {out_pipe[0], POLLIN, 0};
        }
        if (err_open) {
            fds[n++] = {err_pipe[0], POLLIN, 0};
        }
        if (in_fd >= 0 && sent < run.input.size()) {
            fds[n++] = {in_fd, POLLOUT, 0};
        }
        if (poll(fds, nfds_t(n), 60000) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            if (fds[i].fd == in_fd) {
                const ssize_t w = write(in_fd, run.input.data() + sent, run.input.size() - sent);
                if (w > 0) {
                    sent += std::size_t(w);
                } else if (w < 0 && errno != EAGAIN) {
                    sent = run.input.size();
                }
                if (sent == run.input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            char buffer[65536];
            const ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
            if (r > 0) {
                (fds[i].fd == out_pipe[0] ? result.out : result.err).append(buffer, std::size_t(r));
            } else if (r == 0 || errno != EINTR) {
                (fds[i].fd == out_pipe[0] ? out_open : err_open) = false;
            }
        }
    }
    if (in_fd >= 0) {
        close(in_fd);
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    sigaction(SIGPIPE, &saved, nullptr);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}

TempDir::TempDir()
{
    char pattern[] = "/tmp/vizezoro-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    dir = made;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& content) const
{
    std::string path = file(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string source_path(const std::string& relative)
{
    return std::string(VIZEZORO_SOURCE_DIR) + "/" + relative;
}
