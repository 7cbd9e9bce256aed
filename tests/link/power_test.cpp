// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The three ways the programmer is switched off on the way out, each seen on its own: a
// failure switches off right after its message, before the process starts leaving; the
// leaving hook switches off a way out that did not; and a signal switches off before the
// ending's message, whose write may never finish.
#include "chip/identify_chip.h"
#include "chip/step_helpers.h"
#include "link/power.h"
#include "os/process.h"
#include "support/chip_memory.h"
#include "support/program_command.h"
#include "support/recording_port.h"
#include "support/run_program.h"
#include "support/vcd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// programmer_off from programming mode (control 0x0B) and from receive mode after a read
// (control 0x01): clock low in a 16-bit write, data low, send, then both supplies off.
const std::string OFF_FROM_PROGRAMMING_MODE =
    "[w16 0x37a=0x0b][w8 0x37a=0x0b][w8 0x37a=0x0b][w8 0x37a=0x0f][w8 0x378=0x01]";
const std::string OFF_FROM_RECEIVE_MODE =
    "[w16 0x37a=0x01][w8 0x37a=0x03][w8 0x37a=0x0b][w8 0x37a=0x0f][w8 0x378=0x01]";
// Where the process starts leaving.
const std::string LEAVING = "[leaving]";

void write_out(const std::string& text)
{
    if (write(STDOUT_FILENO, text.data(), text.size()) != ssize_t(text.size())) {
        _exit(98);
    }
}

RecordingPort* child_port = nullptr;

// From now on every port access and pause is written into standard output as it happens,
// beside the program's own text.
void start_transcript()
{
    child_port->on_access = [](const PortAccess& access) {
        std::ostringstream text;
        text << '[' << access << ']';
        write_out(text.str());
    };
}

void mark_leaving() { write_out(LEAVING); }

class WayOut : public ::testing::Test {
protected:
    // Runs `body` in a death-test child with the run's switch-off hook in place and the
    // process's output going to a file, and returns that output. A later hook runs first,
    // so the mark of leaving comes before anything the switch-off hook writes.
    std::string transcript_of(void (*body)())
    {
        const std::string path = dir.file("transcript");
        std::fflush(stdout);
        EXPECT_EXIT(
            {
                const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(fd, STDOUT_FILENO);
                close(fd);
                child_port = new RecordingPort;
                switch_off_on_every_way_out();
                at_leaving(mark_leaving);
                body();
                leave_process(2);
            },
            ::testing::ExitedWithCode(1), "");
        return read_file(path);
    }

    TempDir dir;
};

// A failure switches the programmer off itself, after its message and before the process
// starts leaving: the chip steps do not count on the hooks that the run happens to have.
TEST_F(WayOut, AFailureSwitchesOffAfterItsMessageAndBeforeLeaving)
{
    EXPECT_EQ(transcript_of([] {
                  enter_program_mode();
                  start_transcript();
                  fail_verify({CellKind::program_word, 0x010}, 0x3003, 0x3FFF);
              }),
              "\r\nFailed! Wrote 3003, Verified as 3FFF!\r\n" + OFF_FROM_PROGRAMMING_MODE +
                  LEAVING);

    // An empty socket: the data line floats high, the device ID reads as all ones, and the
    // identification ends the run straight after reading it.
    const std::string no_chip = transcript_of([] {
        child_port->status = [] { return std::uint8_t{0x7F}; };
        start_transcript();
        identify_chip();
    });
    EXPECT_TRUE(no_chip.ends_with("[pause 1999694 ns]\rChip appears to be dead or not inserted "
                                  "in the programmer.\r\n" +
                                  OFF_FROM_RECEIVE_MODE + LEAVING))
        << no_chip.substr(no_chip.size() - std::min<std::size_t>(no_chip.size(), 300));
}

// No way out of today's run needs the hook (each failure and each signal switches off
// first); it is there for one that would not. It switches off what was left on, and after
// programmer_off it adds no access, so an ending's port writes stay as the ending made them.
TEST_F(WayOut, TheLeavingHookSwitchesOffOnlyWhatWasLeftOn)
{
    EXPECT_EQ(transcript_of([] {
                  enter_program_mode();
                  start_transcript();
                  leave_process(1);
              }),
              LEAVING + OFF_FROM_PROGRAMMING_MODE);
    EXPECT_EQ(transcript_of([] {
                  enter_program_mode();
                  programmer_off();
                  start_transcript();
                  leave_process(1);
              }),
              LEAVING);
}

// The system call that `pid` is blocked in, as /proc/<pid>/syscall gives it: the number and
// the arguments in hex; "running" while it runs.
std::vector<std::string> blocking_call(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::vector<std::string> fields;
    std::string field;
    while (in >> field) {
        fields.push_back(field);
    }
    return fields;
}

// Waits (20 s at most) until `pid` is blocked writing `length` bytes to standard output.
bool wait_until_blocked_writing(pid_t pid, std::size_t length)
{
    char size[32];
    std::snprintf(size, sizeof size, "0x%zx", length);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<std::string> call = blocking_call(pid);
        if (call.size() >= 4 && call[0] == std::to_string(SYS_write) && call[1] == "0x1" &&
            call[3] == size) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// The real binary on the simulated programmer, its output going into a pipe of one page
// that the test reads only when told to, like a pager that has stopped reading.
class UnreadOutput {
public:
    // The pipe's capacity for a pipe of one page (what `filler` must leave room in).
    static std::size_t capacity() { return std::size_t(sysconf(_SC_PAGESIZE)); }

    // The pipe holds `filler` before the program starts; the keys wait on standard input.
    UnreadOutput(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const std::string& keys,
                 const std::string& filler, const std::string& error_file)
    {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0 ||
            fcntl(out[1], F_SETPIPE_SZ, int(capacity())) != int(capacity())) {
            throw std::runtime_error("no pipe of one page");
        }
        read_fd = out[0];
        if (write(in[1], keys.data(), keys.size()) != ssize_t(keys.size()) ||
            write(out[1], filler.data(), filler.size()) != ssize_t(filler.size())) {
            throw std::runtime_error("pipes not filled");
        }
        close(in[1]);
        ProgramCommand command(args, {{"PATH", "/usr/bin:/bin"}}, env);
        const int err = open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid = fork();
        if (pid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            for (int fd : {in[0], out[0], out[1], err}) {
                close(fd);
            }
            command.exec();
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err);
    }

    ~UnreadOutput()
    {
        if (pid > 0 && status < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(read_fd);
    }

    UnreadOutput(const UnreadOutput&) = delete;
    UnreadOutput& operator=(const UnreadOutput&) = delete;

    // Reads the pipe to its end and waits for the program; its output and exit status.
    std::string read_all_and_finish()
    {
        std::string text;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(read_fd, buffer, sizeof buffer)) > 0) {
            text.append(buffer, std::size_t(got));
        }
        int raw = 0;
        waitpid(pid, &raw, 0);
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return text;
    }

    pid_t pid = -1;
    int status = -1;

private:
    int read_fd = -1;
};

// The ending's message comes after the signal action and before the leaving hooks. When the
// output cannot take it (a pipe that nobody reads, a terminal stopped with Ctrl-S), the
// process waits in that write for as long as the output stays blocked: the signal action has
// switched the chip off by then, the hooks would only do so once the output moves again.
TEST(SignalOnBlockedOutput, SwitchesOffBeforeTheMessageThatHasToWait)
{
    TempDir dir;
    const std::string image =
        dir.write("image.hex", hex_words(0, {0x3001}) + hex_words(0x2007, {0x3FFF}) + HEX_END);
    const std::string trace = dir.file("trace.vcd");
    const std::string errors = dir.file("stderr");
    // The pipe is left with room for less than the identification's first text and the
    // message: the program stops in that write, the chip powered for the identification.
    const std::string before = title_text() + summary_text(1, 0, 1, 0, 0x3FFF) + dialogue_text();
    const std::string first_identification_text = "\rChip appears to be ";
    const std::size_t room = 5;
    ASSERT_GT(UnreadOutput::capacity(), before.size() + room);
    const std::string filler(UnreadOutput::capacity() - before.size() - room, '#');
    UnreadOutput run({image}, {{"VIZEZORO_SIM_REALTIME", "1"}, {"VIZEZORO_SIM_TRACE", trace}},
                     "y  ", filler, errors);

    ASSERT_TRUE(wait_until_blocked_writing(run.pid, first_identification_text.size()));
    kill(run.pid, SIGTERM);
    ASSERT_TRUE(wait_until_blocked_writing(run.pid, ABORTING.size()));
    // The output stays blocked for a while, as a pager's would.
    constexpr auto HOLD = 100ms;
    std::this_thread::sleep_for(HOLD);
    const std::string out = run.read_all_and_finish();

    EXPECT_EQ(run.status, 1);
    // The write that the signal interrupted never happened; the message came in its place.
    EXPECT_EQ(out, filler + before + ABORTING);
    expect_clean_bench(read_file(errors));

    // The supplies were on, for the identification, until the signal switched them off: at
    // least the hold before the end of the run, when the message could be written at last.
    const Vcd vcd = parse_vcd(read_file(trace));
    std::vector<std::pair<std::string, int>> switched;
    std::uint64_t off_at = 0;
    for (const Vcd::Change& c : vcd.changes) {
        if (c.wire == "supply_1" || c.wire == "supply_2") {
            switched.emplace_back(c.wire, c.level);
            off_at = c.level == 1 ? c.t : off_at;
        }
    }
    const std::vector<std::pair<std::string, int>> on_then_off = {
        {"supply_1", 0}, {"supply_2", 0}, {"supply_1", 1}, {"supply_2", 1}};
    ASSERT_GE(switched.size(), on_then_off.size());
    EXPECT_TRUE(std::equal(on_then_off.begin(), on_then_off.end(),
                           switched.end() - std::ptrdiff_t(on_then_off.size())));
    EXPECT_GE(vcd.last_time - off_at,
              std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(HOLD).count()))
        << "the chip stayed powered while the message waited";
}

} // namespace
