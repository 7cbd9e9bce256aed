// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "support/interrupted_burn.h"

#include "support/chip_memory.h"
#include "support/run_program.h"
#include "support/running_program.h"
#include "support/vcd.h"

#include <gtest/gtest.h>

#include <csignal>

void expect_an_interrupt_in_the_burn_leaves_the_board_off(
    const std::map<std::string, std::string>& port)
{
    TempDir dir;
    const std::string memory = dir.file("chip.hex");
    const std::string trace = dir.file("trace.vcd");
    std::map<std::string, std::string> env = port;
    env["VIZEZORO_SIM_REALTIME"] = "1";
    env["VIZEZORO_SIM_MEMORY"] = memory;
    env["VIZEZORO_SIM_TRACE"] = trace;
    RunningProgram run({{source_path("examples/blink.hex")}, env, "y  x"});
    ASSERT_TRUE(run.wait_for("Burning program word 2 of 26")) << run.out();
    run.signal(SIGINT);
    const ProgramResult r = run.finish();
    EXPECT_EQ(r.status, 1);
    // After the erase, the line that follows says what the chip holds.
    EXPECT_NE(r.out.find("\r\nAborting\r\nThe chip holds its calibration and part of "),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(r.err.starts_with("sim: 0 violations, ")) << r.err;
    EXPECT_TRUE(r.err.ends_with(" s simulated, supplies off\n")) << r.err;
    const Vcd vcd = parse_vcd(read_file(trace));
    std::map<std::string, int> last = vcd.initial;
    for (const Vcd::Change& change : vcd.changes) {
        last[change.wire] = change.level;
    }
    EXPECT_EQ(last, vcd.initial);
    EXPECT_EQ(vcd.initial, BOARD_OFF_LEVELS);
    EXPECT_EQ(read_chip_memory(memory).program[0x3FF], 0x3440) << "the calibration was lost";
}
