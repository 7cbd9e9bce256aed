// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Time on the simulated bench, the VCD trace of the connector and the final line.
#include "link/port_lines.h"
#include "link/power.h"
#include "link/serial_protocol.h"
#include "os/timing.h"
#include "port/port.h"
#include "support/sim_helpers.h"
#include "support/vcd.h"

#include <map>
#include <vector>

namespace {

class SimTrace : public SimBenchTest {};

TEST_F(SimTrace, TraceIsAVcdOfTheConnectorLines)
{
    SimOptions options;
    options.trace_path = dir.file("trace.vcd");
    start(options);
    programmer_off();
    enter_program_mode();
    pause_ms(250);
    write_program(0x1555);
    const std::uint16_t read = read_program();
    programmer_off();
    sim->finish();

    const Vcd vcd = parse_vcd(read_file(options.trace_path));
    EXPECT_EQ(vcd.names, (std::vector<std::string>{"clock", "data_out", "direction", "supply_1",
                                                   "supply_2", "data_in"}));
    EXPECT_EQ(vcd.initial, BOARD_OFF_LEVELS);

    // Replay: the supplies come on 20 ms plus the accesses after the start (5 accesses of
    // programmer_off, 2 of supplies_off, 20 pause units of 999 847 ns, clock_low,
    // data_low), VPP one access before VDD; the read frame's data_in at each falling edge.
    std::map<std::string, int> level = vcd.initial;
    std::vector<std::uint64_t> switched_on;
    std::vector<int> sampled; // data_in at each falling clock edge
    std::size_t rising_edges = 0;
    for (std::size_t i = 0; i < vcd.changes.size(); ++i) {
        const Vcd::Change& c = vcd.changes[i];
        level[c.wire] = c.level;
        if ((c.wire == "supply_1" || c.wire == "supply_2") && c.level == 0) {
            switched_on.push_back(c.t);
        }
        rising_edges += c.wire == "clock" && c.level == 1;
        const bool last_at_this_time = i + 1 == vcd.changes.size() || vcd.changes[i + 1].t != c.t;
        if (last_at_this_time && c.wire == "clock" && c.level == 0) {
            sampled.push_back(level["data_in"]);
        }
    }
    EXPECT_EQ(switched_on, (std::vector<std::uint64_t>{20005940, 20006940}));
    // Load (6 + 16), Begin Programming (6), Read (6 + 16).
    EXPECT_EQ(rising_edges, 50u);
    ASSERT_EQ(sampled.size(), 50u);
    std::uint16_t seen = 0;
    for (int k = 0; k < 14; ++k) {
        seen = std::uint16_t(seen | sampled[34 + 1 + k] << k);
    }
    EXPECT_EQ(seen, 0x1555);
    EXPECT_EQ(read, 0x1555);
    EXPECT_EQ(vcd.last_time, sim->elapsed_ns()) << "the trace ends at the finish";
    EXPECT_EQ(level["supply_1"] + level["supply_2"], 2) << "switched off at the end";

    // A change in the very first access falls at time 0, already stamped by $dumpvars.
    start(options);
    clock_high();
    sim->finish();
    const Vcd first = parse_vcd(read_file(options.trace_path));
    ASSERT_EQ(first.changes.size(), 1u);
    EXPECT_EQ(first.changes[0].t, 0u);
    EXPECT_EQ(first.changes[0].wire, "clock");
}

// 1 us a port access, exactly the pause's length a pause; the supplies count as on while
// either switch is on.
TEST_F(SimTrace, FinishPrintsTheFinalLineOnce)
{
    struct Case {
        void (*ending)();
        const char* line;
    };
    const Case cases[] = {
        {[] { enter_program_mode(); }, "sim: 0 violations, 0.269969 s simulated, supplies on\n"},
        {[] { enter_program_mode(), programmer_off(); },
         "sim: 0 violations, 0.269974 s simulated, supplies off\n"},
        {[] {
             port_change({BoardLine::vpp, {.vpp_on = true}});
         }, // VPP alone
         "sim: 0 violations, 0.249967 s simulated, supplies on\n"},
    };
    for (const Case& c : cases) {
        const std::size_t before = diagnostics().size();
        start(SimOptions{});
        programmer_off();
        pause_ms(250);
        c.ending();
        sim->finish();
        sim->finish();
        EXPECT_EQ(diagnostics().substr(before), c.line);
    }
}

TEST_F(SimTrace, RealtimePausesTakeRealTime)
{
    SimOptions options;
    options.realtime = true;
    start(options);
    EXPECT_EQ(&sim->clock(), &real_clock());
    const std::uint64_t begin = real_clock().now_ns();
    programmer_off();
    enter_program_mode();
    pause_ms(2);
    write_program(0x2001);
    EXPECT_EQ(read_program(), 0x2001);
    EXPECT_GE(real_clock().now_ns() - begin, 52 * PAUSE_NS_PER_MS);
    EXPECT_GE(sim->elapsed_ns(), 52 * PAUSE_NS_PER_MS);
    EXPECT_EQ(sim->violation_count(), 0u) << diagnostics();

    // Commands clocked by raw line changes, each first clock straight after the last
    // clock of the one before: well under the 1 us the chip needs on a port this fast.
    // (Several, so that one preemption between two changes cannot hide it.)
    for (int command = 0; command < 4; ++command) {
        for (int bit = 0; bit < 6; ++bit) {
            BoardLevels levels{.vpp_on = true, .vdd_on = true};
            levels.data_out = ((CMD_INCREMENT_ADDRESS >> bit) & 1) != 0;
            levels.clock = true;
            port_change({BoardLine::clock, levels});
            levels.clock = false;
            port_change({BoardLine::clock, levels});
        }
    }
    EXPECT_GE(sim->violation_count(), 1u);
    EXPECT_NE(diagnostics().find("sim: violation: command started less than 1 us after the "
                                 "command before it, at "),
              std::string::npos)
        << diagnostics();
}

} // namespace
