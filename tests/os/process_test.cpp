// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The process service's endings in a child process: what runs, in what order, and how the
// process ends, for a signal that comes while endings are held, a failure meanwhile, and a
// crash. The signal action and the hooks write to standard error, and so does the ending's
// message (standard output is pointed there), so that a death test sees the whole story.
#include "os/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ::testing::ExitedWithCode;
using ::testing::KilledBySignal;
using ::testing::StrEq;

void say(const char* text)
{
    if (write(STDERR_FILENO, text, std::strlen(text)) < 0) {
        _exit(99);
    }
}

void action() { say("programmer off\n"); }
void hook() { say("hook\n"); }

void install()
{
    dup2(STDERR_FILENO, STDOUT_FILENO);
    at_leaving(hook);
    install_signal_endings(action, "Aborting\n");
}

class ProcessEndings : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ProcessEndings, ASignalDuringAHoldEndsTheRunAtTheRelease)
{
    EXPECT_EXIT(
        {
            install();
            hold_endings();
            raise(SIGUSR1);
            say("window done\n");
            release_endings();
            say("not reached\n");
            _exit(0);
        },
        ExitedWithCode(1), StrEq("window done\nprogrammer off\nAborting\nhook\n"));
}

// The signals an operator sends are held alike, and two of them make one ending.
TEST_F(ProcessEndings, EveryEndingSignalWaitsForTheReleaseAndTwoMakeOneEnding)
{
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        EXPECT_EXIT(
            {
                install();
                hold_endings();
                raise(sig);
                say("window done\n");
                release_endings();
                _exit(0);
            },
            ExitedWithCode(1), StrEq("window done\nprogrammer off\nAborting\nhook\n"))
            << "signal " << sig;
    }
    EXPECT_EXIT(
        {
            install();
            hold_endings();
            raise(SIGINT);
            raise(SIGHUP);
            say("window done\n");
            release_endings();
            _exit(0);
        },
        ExitedWithCode(1), StrEq("window done\nprogrammer off\nAborting\nhook\n"));
}

TEST_F(ProcessEndings, AHoldWithoutASignalLetsTheRunGoOn)
{
    EXPECT_EXIT(
        {
            install();
            hold_endings();
            release_endings();
            say("goes on\n");
            raise(SIGTERM); // no longer held
            _exit(0);
        },
        ExitedWithCode(1), StrEq("goes on\nprogrammer off\nAborting\nhook\n"));
}

TEST_F(ProcessEndings, AFailureDuringAHoldEndsAtOnceWithItsStatus)
{
    EXPECT_EXIT(
        {
            install();
            hold_endings();
            raise(SIGHUP);
            leave_process(3);
        },
        ExitedWithCode(3), StrEq("hook\n"));
}

// A crash is never held: off, hooks, then the signal's own death.
TEST_F(ProcessEndings, ACrashSwitchesOffRunsTheHooksAndDiesOfTheSignal)
{
    EXPECT_EXIT(
        {
            install();
            hold_endings();
            raise(SIGSEGV);
            _exit(0);
        },
        KilledBySignal(SIGSEGV), StrEq("programmer off\nhook\n"));
}

// SIGSEGV sent by another process is no fault of this one: held like an ending, and the
// process ends as an ending does. The same signal raised by the process itself is a crash.
TEST_F(ProcessEndings, ASegvSentFromOutsideIsHeldLikeAnEnding)
{
    EXPECT_EXIT(
        {
            install();
            hold_endings();
            const pid_t parent = getpid();
            const pid_t child = fork();
            if (child == 0) {
                kill(parent, SIGSEGV);
                _exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
            say("window done\n");
            release_endings();
            _exit(0);
        },
        ExitedWithCode(1), StrEq("window done\nprogrammer off\nAborting\nhook\n"));
}

void step_one() { say("step one\n"); }
void step_two() { say("step two\n"); }

// Armed steps run once, last armed first, before the hooks, on every way out: a failure, an
// ending signal and a crash; a disarmed one does not run.
TEST_F(ProcessEndings, ArmedLeavingStepsRunOnceBeforeTheHooksOnEveryWayOut)
{
    const auto arm = [] {
        install();
        arm_leaving_step(step_one);
        arm_leaving_step(step_two);
        arm_leaving_step(step_two);
    };
    EXPECT_EXIT(
        {
            arm();
            leave_process(1);
        },
        ExitedWithCode(1), StrEq("step two\nstep one\nhook\n"));
    EXPECT_EXIT(
        {
            arm();
            raise(SIGTERM);
            _exit(0);
        },
        ExitedWithCode(1), StrEq("programmer off\nAborting\nstep two\nstep one\nhook\n"));
    EXPECT_EXIT(
        {
            arm();
            raise(SIGSEGV);
            _exit(0);
        },
        KilledBySignal(SIGSEGV), StrEq("programmer off\nstep two\nstep one\nhook\n"));
    EXPECT_EXIT(
        {
            arm();
            disarm_leaving_step(step_two);
            leave_process(0);
        },
        ExitedWithCode(0), StrEq("step one\nhook\n"));
}

// Once the work is done an ending keeps the run's result: its status and the given text.
TEST_F(ProcessEndings, AnEndingAfterTheWorkKeepsTheResult)
{
    EXPECT_EXIT(
        {
            install();
            end_endings_with(0, "\n");
            raise(SIGINT);
            _exit(5);
        },
        ExitedWithCode(0), StrEq("programmer off\n\nhook\n"));
    EXPECT_EXIT(
        {
            install();
            mark_run_failed();
            end_endings_with(0, "\n");
            raise(SIGINT);
            _exit(5);
        },
        ExitedWithCode(1), StrEq("programmer off\n\nhook\n"));
}

TEST_F(ProcessEndings, AFailedSideTaskTurnsAZeroStatusIntoOne)
{
    EXPECT_EXIT(
        {
            mark_run_failed();
            leave_process(0);
        },
        ExitedWithCode(1), StrEq(""));
}

// Descriptors 0 to 2 closed: each is /dev/null afterwards, and a file opened later gets none
// of them.
TEST_F(ProcessEndings, ClosedStandardStreamsAreOpenedOnDevNull)
{
    EXPECT_EXIT(
        {
            struct stat null_device {};
            stat("/dev/null", &null_device);
            const int saved = dup(STDERR_FILENO);
            close(STDIN_FILENO);
            close(STDOUT_FILENO);
            close(STDERR_FILENO);
            open_closed_standard_streams();
            int null_count = 0;
            for (int fd = 0; fd <= 2; ++fd) {
                struct stat info {};
                null_count += fstat(fd, &info) == 0 && info.st_rdev == null_device.st_rdev;
            }
            const int next = open("/dev/null", O_RDONLY);
            dup2(saved, STDERR_FILENO);
            _exit(null_count == 3 && next > STDERR_FILENO ? 0 : 1);
        },
        ExitedWithCode(0), StrEq(""));
}

} // namespace
