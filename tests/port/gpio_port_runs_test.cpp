// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Whole runs through the GPIO line backend, on a simulated GPIO chip wired pin by pin to the
// simulated programmer (VIZEZORO_PORT=gpio:sim): each gives what the same run through the
// simulated parallel port gives, byte for byte: the output, the exit status, the simulator's
// messages, the chip's memory file, the file read from the chip and the trace of the
// connector pins, their levels at the start included (the lines' first values).
#include "support/chip_memory.h"
#include "support/interrupted_burn.h"
#include "support/run_program.h"
#include "support/running_program.h"
#include "support/vcd.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

struct Wiring {
    const char* name;
    const char* lines; // VIZEZORO_GPIO_LINES
    // Chosen with --port over a VIZEZORO_PORT that names no port, rather than through
    // VIZEZORO_PORT.
    bool by_option;
};

const Wiring WIRINGS[] = {
    {"the header's wiring", GPIO_WIRING, false},
    // Inverting buffers on half of the lines, the input's among them, in another order.
    {"inverted lines", "11=!5,17=6,16=!13,14=!19,2=26,1=!21", true},
    // A hex inverter between the header and the connector: every line inverted.
    {"every line inverted", "1=!17,2=!27,14=!22,16=!23,17=!24,11=!25", false},
};

struct Session {
    const char* name;
    std::vector<std::string> args; // "FILE" stands for a file of the run's own
    std::string keys;
    bool programmed_chip; // starts on a chip that holds the example, else a fresh one
};

const Session SESSIONS[] = {
    {"program", {source_path("examples/blink.hex")}, "y  x", false},
    {"read", {"-y", "--read", "FILE"}, "", true},
    {"verify", {"-y", "--verify", source_path("examples/blink.hex")}, "", true},
    {"erase", {"-y", "--erase"}, "", true},
};

struct Outcome {
    ProgramResult result;
    std::string memory;
    std::string trace;
    std::string file;
};

// Each run in the same folder, made anew, so that the paths it prints are the same.
Outcome run_once(const TempDir& dir, const Session& run, const std::string& start_memory,
                 const std::vector<std::string>& port_args, std::map<std::string, std::string> env)
{
    const std::string folder = dir.file("run");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    const std::string memory = folder + "/chip.hex";
    const std::string trace = folder + "/trace.vcd";
    const std::string file = folder + "/read.hex";
    if (!start_memory.empty()) {
        std::filesystem::copy_file(start_memory, memory);
    }
    std::vector<std::string> args = port_args;
    for (const std::string& arg : run.args) {
        args.push_back(arg == "FILE" ? file : arg);
    }
    env["VIZEZORO_SIM_MEMORY"] = memory;
    env["VIZEZORO_SIM_TRACE"] = trace;
    Outcome outcome;
    outcome.result = run_program({args, env, run.keys});
    outcome.memory = read_file(memory);
    outcome.trace = read_file(trace);
    if (std::filesystem::exists(file)) {
        outcome.file = read_file(file);
    }
    return outcome;
}

// Where two long texts part, rather than both of them whole.
std::string first_difference(const std::string& a, const std::string& b)
{
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) {
        ++at;
    }
    return "they part at byte " + std::to_string(at) + ": \"" + a.substr(at, 60) + "\" against \"" +
           b.substr(at, 60) + "\"";
}

#define EXPECT_SAME(a, b) EXPECT_TRUE((a) == (b)) << #a ": " << first_difference(a, b)

TEST(GpioLines, WholeRunsGiveWhatThePortGives)
{
    TempDir dir;
    const std::string programmed = dir.file("programmed.hex");
    const ProgramResult setup = run_program(
        {{source_path("examples/blink.hex")}, {{"VIZEZORO_SIM_MEMORY", programmed}}, "y  x"});
    ASSERT_EQ(setup.status, 0) << setup.out << setup.err;

    for (const Session& run : SESSIONS) {
        const std::string start = run.programmed_chip ? programmed : "";
        const Outcome port = run_once(dir, run, start, {}, {{"VIZEZORO_PORT", "sim"}});
        EXPECT_EQ(port.result.status, 0) << run.name << port.result.out << port.result.err;
        EXPECT_NE(port.result.err.find("sim: 0 violations"), std::string::npos) << port.result.err;
        for (const Wiring& wiring : WIRINGS) {
            SCOPED_TRACE(std::string(run.name) + " on " + wiring.name);
            const Outcome gpio = wiring.by_option
                                     ? run_once(dir, run, start, {"--port", "gpio:sim"},
                                                {{"VIZEZORO_PORT", "/dev/no-such-parport"},
                                                 {"VIZEZORO_GPIO_LINES", wiring.lines}})
                                     : run_once(dir, run, start, {},
                                                {{"VIZEZORO_PORT", "gpio:sim"},
                                                 {"VIZEZORO_GPIO_LINES", wiring.lines}});
            EXPECT_SAME(gpio.result.out, port.result.out);
            EXPECT_EQ(gpio.result.err, port.result.err);
            EXPECT_EQ(gpio.result.status, port.result.status);
            EXPECT_SAME(gpio.memory, port.memory);
            EXPECT_SAME(gpio.file, port.file);
            EXPECT_SAME(gpio.trace, port.trace);
        }
    }
}

// Ctrl-C in the middle of the burn, in real time: the lines are left at the levels of a
// board switched off, which they started at (the PC driving the data line low, so pin 11
// reads low), and the chip is saved as it stands.
TEST(GpioLines, AnInterruptLeavesTheLinesSwitchedOff)
{
    expect_an_interrupt_in_the_burn_leaves_the_board_off(
        {{"VIZEZORO_PORT", "gpio:sim"}, {"VIZEZORO_GPIO_LINES", WIRINGS[1].lines}});
}

} // namespace
