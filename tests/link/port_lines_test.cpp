// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Register sequences of the line driver and of the power operations, as the port sees them:
// every write, its width and value, and the pauses between.
#include "link/port_lines.h"
#include "link/power.h"
#include "link/serial_protocol.h"
#include "port/parallel_port.h"
#include "support/recording_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Log = std::vector<PortAccess>;

struct LineCase {
    const char* name;
    std::uint8_t start;
    void (*operation)();
    std::uint8_t shadow_after;
    Log accesses;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class LineOperation : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineOperation, WritesTheWholeShadowEveryTime)
{
    const LineCase& c = GetParam();
    RecordingPort port;
    line_levels = board_levels(data_register(line_levels), c.start);
    c.operation();
    EXPECT_EQ(control_register(line_levels), c.shadow_after);
    EXPECT_EQ(port.log, c.accesses);
}

INSTANTIATE_TEST_SUITE_P(
    FromEachStateThatMatters, LineOperation,
    ::testing::Values(
        // The clock edges are 16-bit writes: the shadow to 0x37A, 0x00 to 0x37B.
        LineCase{"clock_high_from_off", 0x0F, clock_high, 0x0E, {w16(0x37A, 0x000E)}},
        LineCase{"clock_low_from_clock_high", 0x0E, clock_low, 0x0F, {w16(0x37A, 0x000F)}},
        LineCase{"clock_high_sending_a_one", 0x09, clock_high, 0x08, {w16(0x37A, 0x0008)}},
        LineCase{"clock_high_receiving", 0x01, clock_high, 0x00, {w16(0x37A, 0x0000)}},
        LineCase{"data_high_between_bits", 0x0B, data_high, 0x09, {w8(0x37A, 0x09)}},
        // No write is skipped because the value did not change.
        LineCase{"data_low_already_low", 0x0B, data_low, 0x0B, {w8(0x37A, 0x0B)}},
        LineCase{"send_mode_from_receive", 0x01, send_mode, 0x0B, {w8(0x37A, 0x0B)}},
        LineCase{"receive_mode_from_send", 0x0B, receive_mode, 0x01, {w8(0x37A, 0x01)}},
        // Pin 16 changes one access before pin 2.
        LineCase{
            "supplies_on_from_off", 0x0F, supplies_on, 0x0B, {w8(0x37A, 0x0B), w8(0x378, 0x00)}},
        LineCase{
            "supplies_off_from_on", 0x0B, supplies_off, 0x0F, {w8(0x37A, 0x0F), w8(0x378, 0x01)}},
        LineCase{"supplies_off_already_off",
                 0x0F,
                 supplies_off,
                 0x0F,
                 {w8(0x37A, 0x0F), w8(0x378, 0x01)}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(ReadDataLine, ReturnsPinElevenFromTheInvertedBusyBit)
{
    RecordingPort port;
    for (int status = 0; status <= 0xFF; ++status) {
        port.status = [status] { return std::uint8_t(status); };
        EXPECT_EQ(read_data_line(), status < 0x80 ? 1 : 0) << "status " << status;
    }
    ASSERT_EQ(port.log.size(), 256u);
    EXPECT_EQ(port.log.front(), r8(0x379, 0x00));
    EXPECT_EQ(control_register(line_levels), 0x0F);
}

struct PowerCase {
    const char* name;
    std::uint8_t start;
    void (*operation)();
    Log accesses;
};

void PrintTo(const PowerCase& c, std::ostream* out) { *out << c.name; }

class PowerOperation : public ::testing::TestWithParam<PowerCase> {};

TEST_P(PowerOperation, MakesExactlyTheseAccesses)
{
    const PowerCase& c = GetParam();
    RecordingPort port;
    line_levels = board_levels(data_register(line_levels), c.start);
    c.operation();
    EXPECT_EQ(port.log, c.accesses);
}

INSTANTIATE_TEST_SUITE_P(
    FromEachStateThatMatters, PowerOperation,
    ::testing::Values(
        PowerCase{
            "off_from_receive_mode_powered",
            0x01,
            programmer_off,
            {w16(0x37A, 0x01), w8(0x37A, 0x03), w8(0x37A, 0x0B), w8(0x37A, 0x0F), w8(0x378, 0x01)}},
        PowerCase{
            "off_when_already_off",
            0x0F,
            programmer_off,
            {w16(0x37A, 0x0F), w8(0x37A, 0x0F), w8(0x37A, 0x0F), w8(0x37A, 0x0F), w8(0x378, 0x01)}},
        PowerCase{
            "off_from_clock_high_sending_a_one",
            0x08,
            programmer_off,
            {w16(0x37A, 0x09), w8(0x37A, 0x0B), w8(0x37A, 0x0B), w8(0x37A, 0x0F), w8(0x378, 0x01)}},
        // Clock and data low while both supplies are off, then VPP, then VDD; no pause after.
        PowerCase{"program_mode_from_off",
                  0x0F,
                  enter_program_mode,
                  {w8(0x37A, 0x0F), w8(0x378, 0x01), pause_of(20), w16(0x37A, 0x0F),
                   w8(0x37A, 0x0F), w8(0x37A, 0x0B), w8(0x378, 0x00)}},
        PowerCase{"program_mode_again_power_cycles",
                  0x0B,
                  enter_program_mode,
                  {w8(0x37A, 0x0F), w8(0x378, 0x01), pause_of(20), w16(0x37A, 0x0F),
                   w8(0x37A, 0x0F), w8(0x37A, 0x0B), w8(0x378, 0x00)}},
        // A supply held for the meter: the whole switch-off first, then pin 16 and pin 2 as
        // asked, the one that stays off written off again, the clock and data left low.
        PowerCase{"vdd_alone_from_off",
                  0x0F,
                  [] { hold_supplies(false, true); },
                  {w16(0x37A, 0x0F), w8(0x37A, 0x0F), w8(0x37A, 0x0F), w8(0x37A, 0x0F),
                   w8(0x378, 0x01), w8(0x37A, 0x0F), w8(0x378, 0x00)}},
        // After VDD alone the shadow is the one of the programmer off.
        PowerCase{"vpp_alone_from_off_or_vdd_alone",
                  0x0F,
                  [] { hold_supplies(true, false); },
                  {w16(0x37A, 0x0F), w8(0x37A, 0x0F), w8(0x37A, 0x0F), w8(0x37A, 0x0F),
                   w8(0x378, 0x01), w8(0x37A, 0x0B), w8(0x378, 0x01)}},
        // The board check's "VPP off, VDD on" step follows "VPP on": pin 16 goes off before
        // pin 2 comes on, so the socket never has both.
        PowerCase{"vdd_alone_after_vpp_alone",
                  0x0B,
                  [] { hold_supplies(false, true); },
                  {w16(0x37A, 0x0B), w8(0x37A, 0x0B), w8(0x37A, 0x0B), w8(0x37A, 0x0F),
                   w8(0x378, 0x01), w8(0x37A, 0x0F), w8(0x378, 0x00)}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// Everything that reaches 0x37A keeps bits 4 to 7 clear, 0x37B only ever gets 0x00 (as the
// high byte of the clock writes) and the data register only 0x00 and 0x01, through a whole
// programming-mode session.
TEST(LineDriver, NeverWritesOutsideTheValuesTheBoardExpects)
{
    RecordingPort port;
    programmer_off();
    enter_program_mode();
    send_command(CMD_LOAD_CONFIG);
    send_data(0xFFFF);
    send_command(CMD_READ_PROGRAM_DATA);
    receive_data();
    send_command(0xFF);
    programmer_off();
    for (const PortAccess& a : port.log) {
        if (a.kind == PortAccess::write16) {
            EXPECT_EQ(a.address, 0x37A);
            EXPECT_EQ(a.value & 0xFFF0u, 0u) << a;
        } else if (a.kind == PortAccess::write8 && a.address == 0x37A) {
            EXPECT_EQ(a.value & 0xF0u, 0u) << a;
        } else if (a.kind == PortAccess::write8) {
            EXPECT_EQ(a.address, 0x378);
            EXPECT_TRUE(a.value == 0x00 || a.value == 0x01) << a;
        }
    }
}

} // namespace
