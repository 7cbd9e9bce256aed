// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The priority a run holds, as the kernel reports it for the running binary: real time for
// the chip steps where the process may have it, normal for the operator's key waits, and the
// same run, unharmed, where it may not.
#include "support/chip_memory.h"
#include "support/program_command.h"
#include "support/pty_session.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Whether this process may raise itself to SCHED_FIFO; the binary it starts has the same
// rights.
bool may_use_real_time_priority()
{
    sched_param param{};
    param.sched_priority = 10;
    if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) {
        return false;
    }
    param.sched_priority = 0;
    sched_setscheduler(0, SCHED_OTHER, &param);
    return true;
}

int policy_of(int pid) { return sched_getscheduler(pid) & ~SCHED_RESET_ON_FORK; }

// Waits up to 10 s for the process to take `policy` (it lowers its priority right before
// a key read).
bool takes_policy(int pid, int policy)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (policy_of(pid) != policy) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

#ifndef __SANITIZE_ADDRESS__ // AddressSanitizer makes mlockall a no-op
// VmLck of /proc/<pid>/status: how much of its memory the process holds locked, in kB.
long locked_kb(int pid)
{
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmLck:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}
#endif

std::string image_with_words(int words)
{
    return hex_words(0, std::vector<std::uint16_t>(std::size_t(words), 0x3001)) +
           hex_words(0x2007, {0x3FFF}) + HEX_END;
}

// The priority that each successful sched_setscheduler of a strace log leaves: "real time
// 10", "normal" or "other". strace shows the policy by name or as a number.
std::string policy_set(const std::string& call)
{
    const std::size_t from = call.find(", ") + 2;
    const std::string policy = call.substr(from, call.find_first_of(" ,", from) - from);
    unsigned long number = std::strtoul(policy.c_str(), nullptr, 0) & ~SCHED_RESET_ON_FORK;
    if (policy.starts_with("SCHED_FIFO")) {
        number = SCHED_FIFO;
    } else if (policy.starts_with("SCHED_OTHER")) {
        number = SCHED_OTHER;
    }
    if (number == SCHED_FIFO) {
        return call.find(", [10])") != std::string::npos ? "real time 10" : "other";
    }
    return number == SCHED_OTHER ? "normal" : "other";
}

// What the run's texts and key reads ran at, in the order of a strace log: "key: <priority>"
// for a read of standard input, "chip: <priority>" for the text of a chip step.
std::vector<std::string> priorities_in(const std::string& log)
{
    const char* const chip_texts[] = {"\"\\rChip appears to be \"", "\"Bulk erasing chip... \"",
                                      "\"\\rBurning program word "};
    std::vector<std::string> seen;
    std::string priority = "not set";
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find("sched_setscheduler(") != std::string::npos && line.ends_with(" = 0")) {
            priority = policy_set(line.substr(line.find("sched_setscheduler(")));
        } else if (line.find(" read(0, ") != std::string::npos) {
            seen.push_back("key: " + priority);
        } else if (line.find(" write(1, ") != std::string::npos) {
            for (const char* text : chip_texts) {
                if (line.find(text) != std::string::npos) {
                    seen.push_back("chip: " + priority);
                }
            }
        }
    }
    return seen;
}

TEST(Scheduling, ChipStepsAtRealTimePriorityKeyWaitsAtNormal)
{
    if (!may_use_real_time_priority()) {
        GTEST_SKIP() << "this process may not use real-time priority (no root, CAP_SYS_NICE or "
                        "rtprio limit)";
    }
    const std::string strace = find_strace();
    if (strace.empty()) {
        GTEST_SKIP() << "strace is not installed: the priority of each step cannot be seen";
    }
    TempDir dir;
    const std::string image = dir.write("image.hex", image_with_words(64));
    const std::map<std::string, std::string> env{{"VIZEZORO_SIM_REALTIME", "1"},
                                                 {"VIZEZORO_SIM_MEMORY", dir.file("chip.hex")}};

    // Each change of priority as the kernel granted it, between the key reads and the steps'
    // texts, in the order the program made them: no moment of the run is missed.
    const std::string log = dir.file("calls");
    const ProgramResult r = run_program({{"--fast", image},
                                         env,
                                         "y  x",
                                         {strace, "-f", "-o", log, "-s", "40", "-e", "signal=none",
                                          "-e", "trace=sched_setscheduler,read,write"}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Programming Successful."), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("sim: 0 violations"), std::string::npos) << r.err;
    // The question and the two hardware prompts; the identification, the erase and the 64
    // program words; the final wait.
    std::vector<std::string> expected(3, "key: normal");
    expected.insert(expected.end(), 2 + 64, "chip: real time 10");
    expected.emplace_back("key: normal");
    EXPECT_EQ(priorities_in(read_file(log)), expected) << read_file(log);

    // The kernel's own view while the question waits, and the memory held locked.
    PtySession pty({"--fast", image}, env);
    const int pid = pty.process_id();
    ASSERT_TRUE(pty.wait_for("Proceed? (y/n)")) << pty.screen();
    EXPECT_TRUE(takes_policy(pid, SCHED_OTHER)) << "the question waits at real-time priority";
#ifndef __SANITIZE_ADDRESS__
    EXPECT_GT(locked_kb(pid), 0) << "memory not locked";
#endif
    pty.type("n");
    EXPECT_EQ(pty.finish(), 1) << pty.screen();
}

// At real-time priority nothing else on the core runs while the program spins: a pass
// through program memory on the fast timing is a long stretch of microsecond pauses, and the
// clock must still sleep every 10 ms. strace times every sleep; the longest stretch between
// two stays far below the 110 to 140 ms such a pass takes (the bound leaves room for the
// kernel's real-time throttling on a busy machine).
TEST(Scheduling, AtRealTimePriorityTheRunSleepsEveryFewMilliseconds)
{
    if (!may_use_real_time_priority()) {
        GTEST_SKIP() << "this process may not use real-time priority";
    }
    const std::string strace = find_strace();
    if (strace.empty()) {
        GTEST_SKIP() << "strace is not installed: the sleeps cannot be timed";
    }
    TempDir dir;
    const std::string log = dir.file("sleeps");
    const ProgramResult r = run_program(
        {{"-y", "--fast", "--blank-check"},
         {{"VIZEZORO_SIM_REALTIME", "1"}, {"VIZEZORO_SIM_MEMORY", dir.file("chip.hex")}},
         "",
         {strace, "-o", log, "-ttt", "-T", "-e", "trace=clock_nanosleep"}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::istringstream lines(read_file(log));
    double previous_end = 0;
    double longest = 0;
    int sleeps = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t took = line.rfind('<');
        if (line.find(" clock_nanosleep(") == std::string::npos || took == std::string::npos) {
            continue;
        }
        const double start = std::stod(line);
        if (sleeps++ > 0) {
            longest = std::max(longest, start - previous_end);
        }
        previous_end = start + std::stod(line.substr(took + 1));
    }
    EXPECT_GT(sleeps, 10);
    EXPECT_LT(longest, 0.060) << "spun " << longest * 1000 << " ms without a sleep";
}

// Runs the binary as an unprivileged user (when the test runs as root) with an rtprio limit
// of 0, so that it may neither raise its priority nor lock more than the default limit.
// Returns the exit status, 99 when the child could still raise its priority.
int run_without_rights(const std::vector<std::string>& args, const TempDir& dir)
{
    // The calibration record goes to a folder of the run's own, which the user may write.
    ProgramCommand command(
        args, {{"PATH", "/usr/bin:/bin"}, {"XDG_STATE_HOME", dir.path()}},
        {{"VIZEZORO_SIM_REALTIME", "1"}, {"VIZEZORO_SIM_MEMORY", dir.file("chip.hex")}}, {},
        binary_for_any_user());
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(dir.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err = open(dir.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        const rlimit none{0, 0};
        setrlimit(RLIMIT_RTPRIO, &none);
        if (geteuid() == 0) {
            const uid_t nobody = 65534;
            if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
                setresuid(nobody, nobody, nobody) != 0) {
                _exit(98);
            }
        }
        if (may_use_real_time_priority()) {
            _exit(99);
        }
        command.exec();
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Scheduling, WithoutTheRightsTheRunIsTheSame)
{
    TempDir privileged;
    const std::string image = privileged.write("image.hex", image_with_words(8));
    const ProgramResult reference = run_program(
        {{"--yes", "--fast", image}, {{"VIZEZORO_SIM_MEMORY", privileged.file("chip.hex")}}, ""});
    ASSERT_EQ(reference.status, 0) << reference.out << reference.err;

    TempDir dir;
    chmod(dir.path().c_str(), 0777); // the unprivileged user keeps its chip file here
    chmod(privileged.path().c_str(), 0755);
    chmod(image.c_str(), 0644);
    ASSERT_EQ(run_without_rights({"--yes", "--fast", image}, dir), 0)
        << read_file(dir.file("stdout")) << read_file(dir.file("stderr"));
    EXPECT_EQ(read_file(dir.file("stdout")), reference.out);
    const std::string err = read_file(dir.file("stderr"));
    EXPECT_NE(err.find("sim: 0 violations"), std::string::npos) << err;
    EXPECT_EQ(read_file(dir.file("chip.hex")), read_file(privileged.file("chip.hex")));
}

} // namespace
