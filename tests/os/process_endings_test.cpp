// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The process's ways out through the real binary on the simulated programmer, each made the
// way it happens: a stray key on a terminal, a closed stream, a signal at a given moment, a
// file size limit, a stop from the terminal. Each must end with the programmer off, the
// terminal restored and nothing reported as done that was not.
#include "support/chip_memory.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/running_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string KEYS = "y  x";
const std::string POWER_WAIT = "Spacebar when done. (spacebar)";
const std::string INSERT_WAIT = "into your NOPPP hardware now. (spacebar)";
const std::string FINAL_WAIT = "then press spacebar. <spacebar>";

void expect_switched_off(const std::string& err)
{
    expect_clean_bench(err);
    EXPECT_EQ(err.find("supplies on"), std::string::npos) << err;
}

std::string signal_name(int sig)
{
    if (sig >= SIGRTMIN) {
        return "RT" + std::to_string(sig);
    }
    return sigabbrev_np(sig);
}

// On the operator's terminal: a hex file, a chip file, the screen and the "sim: " lines.
class OnATerminal : public ::testing::Test {
protected:
    TempDir dir;
    std::string memory = dir.file("chip.hex");
    std::string errors = dir.file("stderr");
    std::string image = dir.write("image.hex", numbered_program_hex(8));

    void expect_programmed()
    {
        const ChipMemory chip = read_chip_memory(memory);
        const std::vector<std::uint16_t> words = numbered_words(8);
        EXPECT_TRUE(std::equal(words.begin(), words.end(), chip.program.begin()));
    }
};

// The terminal's interrupt and quit keys at a prompt end the run as their signals do:
// the chip is never powered, "Aborting", status 1, the terminal as it was.
TEST_F(OnATerminal, InterruptAndQuitKeysAtThePromptsEndTheRun)
{
    struct Case {
        std::string answers; // typed, one key a prompt, before the prompt of the case
        std::string prompt;
        std::string key;
    };
    for (const Case& c : {Case{"", "Proceed? (y/n)", "\x03"}, Case{"y", POWER_WAIT, "\x03"},
                          Case{"y ", INSERT_WAIT, "\x1c"}, Case{"y", POWER_WAIT, "\x1c"}}) {
        SCOPED_TRACE(c.prompt + " " + std::to_string(int(c.key[0])));
        std::remove(memory.c_str());
        PtySession pty({image}, {{"VIZEZORO_SIM_MEMORY", memory}}, errors);
        const termios before = pty.initial_settings();
        ASSERT_TRUE(pty.wait_for("Proceed? (y/n)"));
        pty.type(c.answers);
        ASSERT_TRUE(pty.wait_for(c.prompt));
        ASSERT_TRUE(pty.wait_for_key_read());
        pty.type(c.key);
        EXPECT_EQ(pty.finish(), 1);
        EXPECT_TRUE(pty.screen().ends_with(c.prompt + "\r\r\nAborting\r\r\n")) << pty.screen();
        EXPECT_TRUE(same_settings(before, pty.settings()));
        expect_chip_untouched(read_file(errors), memory);
    }
}

// Ctrl-C at the final key comes after the work and its result: it ends the run with the
// status the result gave, 0 for a chip programmed or read whole, 1 for one that is not blank.
TEST_F(OnATerminal, InterruptAtTheFinalKeyKeepsTheResult)
{
    const std::string backup = dir.file("backup.hex");
    const struct {
        std::vector<std::string> args;
        std::string keys; // up to the final key
        std::string result;
        int status;
    } cases[] = {
        {{image}, "y  ", "Programming Successful.\r\r\n", 0},
        {{"--read", backup}, "  ", "Chip read into " + backup + ".\r\r\n", 0},
        {{"--blank-check"}, "  ", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        PtySession pty(c.args, {{"VIZEZORO_SIM_MEMORY", memory}}, errors);
        pty.type(c.keys);
        ASSERT_TRUE(pty.wait_for(c.result + "Remove PIC from programmer " + FINAL_WAIT))
            << pty.screen();
        ASSERT_TRUE(pty.wait_for_key_read());
        pty.type("\x03");
        EXPECT_EQ(pty.finish(), c.status);
        EXPECT_TRUE(pty.screen().ends_with(FINAL_WAIT + "\r\r\n")) << pty.screen();
        EXPECT_TRUE(same_settings(pty.initial_settings(), pty.settings()));
        expect_switched_off(read_file(errors));
    }
    expect_programmed();
    EXPECT_EQ(read_chip_memory(backup).program, read_chip_memory(memory).program);
}

// An arrow or function key sends several bytes; it is one key press and answers one prompt.
TEST_F(OnATerminal, AKeyThatSendsAnEscapeSequenceAnswersOnePrompt)
{
    // Down arrow at the power prompt: the insert prompt still waits, and it is Ctrl-C that
    // answers it, ending the run before the chip is touched. Had the arrow's "[B" been keys,
    // the insert prompt would have taken one of them before Ctrl-C came.
    {
        PtySession pty({image}, {{"VIZEZORO_SIM_MEMORY", memory}}, errors);
        ASSERT_TRUE(pty.wait_for("Proceed? (y/n)"));
        pty.type("y\x1b[B");
        ASSERT_TRUE(pty.wait_for(INSERT_WAIT));
        ASSERT_TRUE(pty.wait_for_key_read()) << pty.screen();
        pty.type("\x03");
        EXPECT_EQ(pty.finish(), 1);
        EXPECT_TRUE(pty.screen().ends_with(INSERT_WAIT + "\r\r\nAborting\r\r\n")) << pty.screen();
        expect_chip_untouched(read_file(errors), memory);
    }
    // All typed at once: the Linux console's F1 and xterm's F1, or Ctrl-Up and a space typed
    // ahead. Nothing is left over for the final wait, where Ctrl-\ ends the run.
    for (const std::string& keys : {std::string("y\x1b[[A\x1bOP"), std::string("y\x1b[1;5A ")}) {
        SCOPED_TRACE(keys);
        std::remove(memory.c_str());
        PtySession pty({image}, {{"VIZEZORO_SIM_MEMORY", memory}}, errors);
        ASSERT_TRUE(pty.wait_for("Proceed? (y/n)"));
        pty.type(keys);
        ASSERT_TRUE(pty.wait_for(FINAL_WAIT)) << pty.screen();
        ASSERT_TRUE(pty.wait_for_key_read());
        pty.type("\x1c");
        EXPECT_EQ(pty.finish(), 0) << "the chip was programmed";
        EXPECT_TRUE(pty.screen().ends_with(FINAL_WAIT + "\r\r\n")) << pty.screen();
        expect_programmed();
    }
    // A lone ESC is a key: it answers the final wait once no more bytes follow it.
    std::remove(memory.c_str());
    PtySession pty({image}, {{"VIZEZORO_SIM_MEMORY", memory}}, errors);
    ASSERT_TRUE(pty.wait_for("Proceed? (y/n)"));
    pty.type("y  ");
    ASSERT_TRUE(pty.wait_for(FINAL_WAIT)) << pty.screen();
    pty.type("\x1b");
    EXPECT_EQ(pty.finish(), 0) << pty.screen();
    expect_programmed();
}

// A closed standard stream is not handed to the next file opened: the trace gets no console
// text and no "sim: " lines, and the keys do not come from a file.
TEST(ClosedStandardStream, IsTakenByNoFileOfTheRun)
{
    struct Case {
        int fd;
        std::string keys;
        int status;
    };
    // Without input the run ends at the question; with standard output closed its text is
    // lost, and the run still completes.
    for (const Case& c : {Case{0, "", 1}, Case{1, KEYS, 0}, Case{2, KEYS, 0}}) {
        SCOPED_TRACE(c.fd);
        TempDir dir;
        const std::string trace = dir.file("run.vcd");
        const std::string memory = dir.file("chip.hex");
        const std::string image = dir.write("image.hex", numbered_program_hex(8));
        const int fd = c.fd;
        const ProgramResult r =
            run_program({{image},
                         {{"VIZEZORO_SIM_TRACE", trace}, {"VIZEZORO_SIM_MEMORY", memory}},
                         c.keys,
                         {},
                         [fd] { close(fd); }});
        EXPECT_EQ(r.status, c.status) << r.out;
        const std::string vcd = read_file(trace);
        EXPECT_TRUE(vcd.starts_with("$version vizezoro simulated programmer $end\n")) << vcd;
        EXPECT_EQ(vcd.find("PIC"), std::string::npos);
        EXPECT_EQ(vcd.find("sim:"), std::string::npos);
        if (c.fd == 0) {
            EXPECT_TRUE(r.out.ends_with(QUESTION + ABORTING)) << r.out;
        }
        if (c.fd != 2) {
            expect_switched_off(r.err);
        }
    }
}

// Every signal whose default action ends the process ends a run in the middle of the
// program burn the way SIGINT does: programmer off, "Aborting", status 1, the chip saved.
class OtherEndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(OtherEndingSignal, SwitchesOffAndEndsLikeAnInterrupt)
{
    TempDir dir;
    const std::string memory = dir.file("chip.hex");
    const std::string image = dir.write("image.hex", numbered_program_hex(64));
    RunningProgram run(
        {{image}, {{"VIZEZORO_SIM_REALTIME", "1"}, {"VIZEZORO_SIM_MEMORY", memory}}, KEYS});
    ASSERT_TRUE(run.wait_for("Burning program word 2 of 64")) << run.out();
    run.signal(GetParam());
    const ProgramResult r = run.finish();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(ABORTING + "The chip holds its calibration and part of " + image +
                                "; program it again: vizezoro " + image + "\r\n"))
        << r.out;
    expect_switched_off(r.err);
    const ChipMemory chip = read_chip_memory(memory);
    EXPECT_EQ(chip.program[0], 0x3000);
    EXPECT_EQ(chip.program[0x3FF], 0x3440);
}

// SIGSEGV, SIGBUS and SIGABRT sent by another process (kill) report no fault of the program:
// they end the run as the others do.
INSTANTIATE_TEST_SUITE_P(DuringTheBurn, OtherEndingSignal,
                         ::testing::Values(SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR,
                                           SIGXCPU, SIGXFSZ, SIGIO, SIGSTKFLT, SIGRTMIN + 1,
                                           SIGRTMAX, SIGSEGV, SIGBUS, SIGABRT),
                         [](const auto& case_info) { return signal_name(case_info.param); });

// A crash signal cannot wait for anything: the programmer is switched off and the process
// dies of the signal, as it would have without the handler. (Sent here by kill, these four
// are still taken for crashes; SIGSEGV, SIGBUS and SIGABRT sent that way end like the rest.)
class CrashSignal : public ::testing::TestWithParam<int> {};

TEST_P(CrashSignal, SwitchesOffAndDiesOfTheSignal)
{
    TempDir dir;
    const std::string memory = dir.file("chip.hex");
    const std::string image = dir.write("image.hex", numbered_program_hex(64));
    RunningProgram run(
        {{image}, {{"VIZEZORO_SIM_REALTIME", "1"}, {"VIZEZORO_SIM_MEMORY", memory}}, KEYS, {}, [] {
             const rlimit no_core{0, 0};
             setrlimit(RLIMIT_CORE, &no_core);
         }});
    ASSERT_TRUE(run.wait_for("Burning program word 2 of 64")) << run.out();
    run.signal(GetParam());
    const ProgramResult r = run.finish();
    EXPECT_EQ(r.status, 128 + GetParam());
    EXPECT_EQ(r.out.find("Aborting"), std::string::npos);
    EXPECT_TRUE(r.err.ends_with(" s simulated, supplies off\n")) << r.err;
    // Unlike an ending, a crash does not wait for a self-timed write: the one it may cut
    // short is the only fault the chip can see.
    std::string err = r.err;
    const std::string cut = "sim: violation: supply switched off during a programming cycle";
    if (err.starts_with(cut)) {
        err.erase(0, err.find('\n') + 1);
    }
    EXPECT_TRUE(err.starts_with("sim: 0 violations") || err.starts_with("sim: 1 violations"))
        << r.err;
    EXPECT_EQ(read_chip_memory(memory).program[0], 0x3000);
}

INSTANTIATE_TEST_SUITE_P(DuringTheBurn, CrashSignal,
                         ::testing::Values(SIGILL, SIGFPE, SIGSYS, SIGTRAP),
                         [](const auto& case_info) { return signal_name(case_info.param); });

// A crash in a key read still gives the terminal back as it was found.
TEST_F(OnATerminal, ACrashAtAPromptRestoresTheTerminal)
{
    PtySession pty({image}, {{"VIZEZORO_SIM_MEMORY", memory}}, errors);
    ASSERT_TRUE(pty.wait_for("Proceed? (y/n)"));
    pty.type("y");
    ASSERT_TRUE(pty.wait_for(POWER_WAIT));
    ASSERT_TRUE(pty.wait_for_key_read());
    pty.signal(SIGILL);
    EXPECT_EQ(pty.finish(), 128 + SIGILL);
    EXPECT_TRUE(same_settings(pty.initial_settings(), pty.settings()));
    expect_chip_untouched(read_file(errors), memory);
}

// A file size limit reached by the trace: the run ends with the programmer off, and the
// trace that could not be written is reported.
TEST(FileSizeLimit, EndsTheRunWithTheProgrammerOffAndNamesTheFile)
{
    TempDir dir;
    const std::string trace = dir.file("run.vcd");
    const std::string memory = dir.file("chip.hex");
    const std::string image = dir.write("image.hex", numbered_program_hex(64));
    const ProgramResult r = run_program(
        {{image}, {{"VIZEZORO_SIM_TRACE", trace}, {"VIZEZORO_SIM_MEMORY", memory}}, KEYS, {}, [] {
             const rlimit limit{20000, 20000};
             setrlimit(RLIMIT_FSIZE, &limit);
         }});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(ABORTING)) << r.out;
    EXPECT_NE(
        r.err.find("sim: cannot write VIZEZORO_SIM_TRACE file " + trace + ": File too large\n"),
        std::string::npos)
        << r.err;
    expect_switched_off(r.err);
    read_chip_memory(memory); // whole and valid
}

// A stop from the terminal while the chip is powered waits until the programmer is off:
// here, through the program burn to the switch-off before the EEPROM step.
TEST(TerminalStop, WaitsUntilTheProgrammerIsOff)
{
    TempDir dir;
    const std::string memory = dir.file("chip.hex");
    const std::string image = dir.write("image.hex", numbered_program_hex(32));
    RunningProgram run({{image},
                        {{"VIZEZORO_SIM_REALTIME", "1"}, {"VIZEZORO_SIM_MEMORY", memory}},
                        KEYS,
                        {},
                        // A group of its own within this session, not an orphaned one, in
                        // which the kernel would not stop the job at all.
                        [] { setpgid(0, 0); }});
    ASSERT_TRUE(run.wait_for("Burning program word 2 of 32")) << run.out();
    run.signal(SIGTSTP);
    ASSERT_TRUE(run.wait_until_stopped()) << run.out();
    EXPECT_TRUE(run.out().ends_with("\rBurning program word 32 of 32... Done\r\n")) << run.out();
    run.signal(SIGCONT);
    const ProgramResult r = run.finish();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Programming Successful."), std::string::npos);
    EXPECT_NE(r.err.find("sim: 0 violations"), std::string::npos) << r.err;
    expect_switched_off(r.err);
}

} // namespace
