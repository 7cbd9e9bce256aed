// Ending signals held across work that must not be cut off: acted on at the release, exactly
// as they would have been, and a failure meanwhile still ends the process at once.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Outcome {
    std::string out;
    int status = -1;
};

void say(const char* text)
{
    for (const char* p = text; *p != '\0'; ++p) {
        if (write(STDOUT_FILENO, p, 1) != 1) {
            break;
        }
    }
}

// In a child process: the endings installed, the hold, `during` run inside it, the release.
Outcome held(void (*during)())
{
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        install_signal_endings([] { say("off "); }, "Aborting\n");
        hold_endings();
        during();
        say("held ");
        release_endings();
        say("released\n");
        _exit(0);
    }
    close(pipe_fds[1]);
    Outcome outcome;
    char buffer[256];
    for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
        outcome.out.append(buffer, std::size_t(got));
    }
    close(pipe_fds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return outcome;
}

TEST(EndingsHold, ASignalWhileHeldEndsTheProcessAtTheRelease)
{
    Outcome o = held([] {});
    EXPECT_EQ(o.out, "held released\n");
    EXPECT_EQ(o.status, 0);

    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        static int chosen;
        chosen = sig;
        o = held([] { raise(chosen); });
        EXPECT_EQ(o.out, "held off Aborting\n") << sig;
        EXPECT_EQ(o.status, 1) << sig;
    }
    // Two signals make one ending.
    o = held([] {
        raise(SIGINT);
        raise(SIGHUP);
    });
    EXPECT_EQ(o.out, "held off Aborting\n");
    EXPECT_EQ(o.status, 1);
}

TEST(EndingsHold, AFailureWhileHeldEndsTheProcessAtOnce)
{
    const Outcome o = held([] {
        raise(SIGINT);
        leave_process(3);
    });
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.status, 3);
}

} // namespace
