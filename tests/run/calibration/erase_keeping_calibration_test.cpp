// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Ctrl-C, a closed terminal or a kill between the erase and the return of the calibration:
// the run goes on until the OSCCAL word and the configuration word with the bandgap bits are
// back and verified, and only then ends as on any signal. Real time, on a terminal, so that
// each moment of the window can be caught while it runs.
#include "support/chip_memory.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/running_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

struct Moment {
    const char* name;
    int sig;
    std::string after;    // the signal follows this text on the screen...
    int delay_ms;         // ...by this long
    int second_sig;       // 0, or another signal 300 ms after the first
    std::string fault;    // VIZEZORO_SIM_FAULT
    std::string ending;   // what the screen ends with
    std::uint16_t osccal; // the chip's word at 0x3FF afterwards
};

void PrintTo(const Moment& m, std::ostream* out) { *out << m.name; }

// The run ends right after the configuration verify and says where the chip stands (IMAGE
// stands for the hex file's path): its calibration back, and the file's user IDs and
// configuration word that went in with it. The line ends go through the terminal's output
// processing, so each "\r\n" shows as "\r\r\n".
const std::string HELD_ENDING =
    "Burning configuration word 1 of 1... Done\r\r\n\r\r\nAborting\r\r\n"
    "The chip holds its calibration and the user IDs and configuration word of IMAGE; program "
    "it again: vizezoro IMAGE\r\r\n";

class SignalInTheWindow : public ::testing::TestWithParam<Moment> {};

TEST_P(SignalInTheWindow, WaitsUntilTheCalibrationIsBack)
{
    const Moment& m = GetParam();
    TempDir dir;
    const std::string image =
        dir.write("image.hex", hex_words(0, {0x3001}) + hex_words(0x2007, {0x3FFF}) + HEX_END);
    const std::string errors = dir.file("stderr");
    const std::string memory = dir.file("chip.hex");
    std::map<std::string, std::string> env{{"VIZEZORO_SIM_REALTIME", "1"},
                                           {"VIZEZORO_SIM_MEMORY", memory}};
    if (!m.fault.empty()) {
        env["VIZEZORO_SIM_FAULT"] = m.fault;
    }
    PtySession pty({"--yes", image}, env, errors);
    ASSERT_TRUE(pty.wait_for(m.after)) << pty.screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(m.delay_ms));
    pty.signal(m.sig);
    if (m.second_sig != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pty.signal(m.second_sig);
    }
    EXPECT_EQ(pty.finish(), 1);
    EXPECT_TRUE(pty.screen().ends_with(replace_all(m.ending, "IMAGE", image))) << pty.screen();
    expect_clean_bench(read_file(errors));

    const ChipMemory chip = read_chip_memory(memory);
    EXPECT_EQ(chip.program[0x3FF], m.osccal);
    EXPECT_EQ(chip.config & 0x3000u, 0x1000u) << "bandgap bits lost";
    if (m.fault.empty()) {
        EXPECT_EQ(chip.config & 0x31FFu, 0x11FFu) << "configuration word or bandgap bits lost";
        EXPECT_EQ(chip.user_ids, (std::array<std::uint16_t, 4>{0, 0, 0, 0}));
        EXPECT_EQ(chip.program[0], 0x3FFF) << "the run went on past the calibration";
    }
}

INSTANTIATE_TEST_SUITE_P(
    BetweenEraseAndCalibration, SignalInTheWindow,
    ::testing::Values(
        Moment{"interrupt_as_the_erase_begins", SIGINT, "Bulk erasing chip... ", 0, 0, "",
               HELD_ENDING, 0x3440},
        Moment{"terminate_before_the_erase_command", SIGTERM, "Bulk erasing chip... ", 150, 0, "",
               HELD_ENDING, 0x3440},
        Moment{"hangup_during_the_erase", SIGHUP, "Bulk erasing chip... ", 600, 0, "", HELD_ENDING,
               0x3440},
        Moment{"hangup_as_the_osccal_cycle_begins", SIGHUP, "Burning OSCCAL word... ", 100, 0, "",
               HELD_ENDING, 0x3440},
        Moment{"interrupt_on_the_way_to_0x3ff", SIGINT, "Burning OSCCAL word... ", 1500, 0, "",
               HELD_ENDING, 0x3440},
        Moment{"quit_then_hangup_on_the_way_to_0x3ff", SIGQUIT, "Burning OSCCAL word... ", 800,
               SIGHUP, "", HELD_ENDING, 0x3440},
        Moment{"hangup_among_the_user_ids", SIGHUP, "Burning user ID word 0 of 3", 0, 0, "",
               HELD_ENDING, 0x3440},
        // Sent by another process, these report no fault of the program: held like the rest.
        Moment{"segv_sent_during_the_erase", SIGSEGV, "Bulk erasing chip... ", 300, 0, "",
               HELD_ENDING, 0x3440},
        Moment{"abort_sent_on_the_way_to_0x3ff", SIGABRT, "Burning OSCCAL word... ", 900, 0, "",
               HELD_ENDING, 0x3440},
        Moment{"bus_error_sent_among_the_user_ids", SIGBUS, "Burning user ID word 0 of 3", 0, 0, "",
               HELD_ENDING, 0x3440},
        // A failure in the window ends the run at once, with its own message.
        Moment{"interrupt_then_a_failed_osccal_write", SIGINT, "Bulk erasing chip... ", 0, 0,
               "program@0x3FF",
               "Burning OSCCAL word... \r\r\nOSCCAL Failed! Wrote 3440, Verified as 3FFF!\r\r\n"
               "Failed at the OSCCAL word (0x3FF). The chip is erased and its OSCCAL word lost; "
               "program it again with the calibration given: vizezoro --osccal 0x3440 "
               "IMAGE\r\r\n",
               0x3FFF},
        // The user ID cell refuses: the failure ends the run at once, and the bandgap bits
        // go back on its way out; the held signal changes nothing of it.
        Moment{"hangup_then_a_failed_user_id", SIGHUP, "Bulk erasing chip... ", 0, 0,
               "program@0x2001",
               "\r\r\nID 1 Failed! Wrote 0000, Verified as 3FFF!\r\r\n"
               "Failed at user ID 1 (0x2001). The chip holds its calibration and user ID 0 of "
               "IMAGE; program it again: vizezoro IMAGE\r\r\n",
               0x3440}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

struct Kill {
    const char* name;
    int first; // 0, or the signal sent at `after`; the kill follows once it has acted
    std::string after;
    std::uint16_t osccal, bandgap; // in the memory file after the kill
};

void PrintTo(const Kill& k, std::ostream* out) { *out << k.name; }

class KilledInTheWindow : public ::testing::TestWithParam<Kill> {};

TEST_P(KilledInTheWindow, TheMemoryFileShowsWhatTheChipHolds)
{
    const Kill& c = GetParam();
    TempDir dir;
    const std::string image =
        dir.write("image.hex", hex_words(0, {0x3001}) + hex_words(0x2007, {0x3FFF}) + HEX_END);
    const std::string memory = dir.file("chip.hex");
    RunningProgram run({{"-y", image},
                        {{"VIZEZORO_SIM_REALTIME", "1"}, {"VIZEZORO_SIM_MEMORY", memory}},
                        "",
                        {},
                        // A group of its own, not an orphaned one, in which the kernel would
                        // not stop the job at all.
                        [] { setpgid(0, 0); }});
    ASSERT_TRUE(run.wait_for(c.after)) << run.out();
    if (c.first != 0) {
        run.signal(c.first);
        ASSERT_TRUE(run.wait_until_stopped()) << run.out();
        EXPECT_TRUE(run.out().ends_with("Burning configuration word 1 of 1... Done\r\n"))
            << run.out();
    }
    run.signal(SIGKILL);
    EXPECT_EQ(run.finish().status, 128 + SIGKILL);
    const ChipMemory chip = read_chip_memory(memory);
    EXPECT_EQ(chip.program[0x3FF], c.osccal);
    EXPECT_EQ(chip.config & 0x3000u, c.bandgap);
}

// A kill that cannot be caught leaves what the chip holds at that moment: the memory file is
// saved after every write. A stop (Ctrl-Z) in the window is held until the calibration is
// back, so that a job stopped there and then killed keeps it as well.
INSTANTIATE_TEST_SUITE_P(Kill, KilledInTheWindow,
                         ::testing::Values(Kill{"kill_after_the_osccal_write", 0,
                                                "Burning OSCCAL word... Done", 0x3440, 0x3000},
                                           Kill{"stop_in_the_erase_then_kill", SIGTSTP,
                                                "Bulk erasing chip... ", 0x3440, 0x1000},
                                           Kill{"stop_on_the_way_to_0x3ff_then_kill", SIGTSTP,
                                                "Burning OSCCAL word... ", 0x3440, 0x1000}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

} // namespace
