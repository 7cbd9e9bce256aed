// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The serial protocol's frames as the chip would see them on its pins: the level of the data
// line at every falling clock edge, and where the pauses fall.
#include "link/port_lines.h"
#include "link/serial_protocol.h"
#include "os/timing.h"
#include "port/parallel_port.h"
#include "port/port.h"
#include "support/recording_port.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Replays the recorded control writes and returns the data-out level (1 = pin 14 high) at
// each falling clock edge.
std::vector<int> bits_clocked_out(const std::vector<PortAccess>& log)
{
    std::vector<int> bits;
    std::uint8_t control = 0x0F;
    for (const PortAccess& a : log) {
        if ((a.kind == PortAccess::write8 || a.kind == PortAccess::write16) && a.address == 0x37A) {
            const bool clock_was_high = (control & CONTROL_CLOCK_BIT) == 0;
            control = std::uint8_t(a.value);
            const bool clock_is_low = (control & CONTROL_CLOCK_BIT) != 0;
            if (clock_was_high && clock_is_low) {
                bits.push_back((control & CONTROL_DATA_BIT) != 0 ? 0 : 1);
            }
        }
    }
    return bits;
}

std::vector<int> frame(int start, std::uint16_t word, int stop)
{
    std::vector<int> bits{start};
    for (int i = 0; i < 14; ++i) {
        bits.push_back((word >> i) & 1);
    }
    bits.push_back(stop);
    return bits;
}

struct SendCase {
    void (*send)();
    std::vector<int> bits;
};

TEST(SerialProtocol, CommandsGoOutLeastSignificantBitFirstAndOnlySixBits)
{
    const SendCase cases[] = {
        {[] { send_command(6); }, {0, 1, 1, 0, 0, 0}},
        {[] { send_command(0x46); }, {0, 1, 1, 0, 0, 0}},
        {[] { send_command(CMD_BULK_ERASE_DATA); }, {1, 1, 0, 1, 0, 0}},
        {[] { send_data(0xFFFF); }, frame(0, 0x3FFF, 0)},
        {[] { send_data(0x3FFF); }, frame(0, 0x3FFF, 0)},
        {[] { send_data(1); }, frame(0, 1, 0)},
        {[] { send_data(0x2A55); }, frame(0, 0x2A55, 0)},
    };
    for (const SendCase& c : cases) {
        RecordingPort port;
        line_levels = board_levels(data_register(line_levels), 0x0B);
        c.send();
        EXPECT_EQ(bits_clocked_out(port.log), c.bits);
        // Every transfer closes with the 2 ms pause and leaves clock low, data low, sending.
        EXPECT_EQ(port.log.back(), pause_of(2));
        EXPECT_EQ(control_register(line_levels), 0x0B);
    }
}

TEST(SerialProtocol, SendBitSetsDataBeforeTheRisingEdgeAndReturnsItLow)
{
    RecordingPort port;
    line_levels = board_levels(data_register(line_levels), 0x0B);
    send_bit(1);
    send_bit(0);
    const std::vector<PortAccess> expected{w8(0x37A, 0x09),  w16(0x37A, 0x08), pause_of(0),
                                           w16(0x37A, 0x09), pause_of(0),      w8(0x37A, 0x0B),
                                           w8(0x37A, 0x0B),  w16(0x37A, 0x0A), pause_of(0),
                                           w16(0x37A, 0x0B), pause_of(0),      w8(0x37A, 0x0B)};
    EXPECT_EQ(port.log, expected);
}

TEST(SerialProtocol, ReceiveSamplesStraightAfterTheFallingEdge)
{
    RecordingPort port;
    line_levels = board_levels(data_register(line_levels), 0x0B);
    receive_bit();
    const std::vector<PortAccess> expected{pause_of(0),      w16(0x37A, 0x0A), pause_of(0),
                                           w16(0x37A, 0x0B), r8(0x379, 0x7F),  pause_of(0)};
    EXPECT_EQ(port.log, expected);
}

// Drives pin 11 from a per-clock script: the k-th status read answers with the level the
// chip puts on the line for clock k (1-based).
std::uint16_t receive_with_line_high_on(std::vector<int> high_clocks)
{
    RecordingPort port;
    line_levels = board_levels(data_register(line_levels), 0x0B);
    int clock = 0;
    port.status = [&] {
        ++clock;
        for (int h : high_clocks) {
            if (h == clock) {
                return std::uint8_t{0x7F};
            }
        }
        return std::uint8_t{0xFF};
    };
    const std::uint16_t word = receive_data();
    EXPECT_EQ(clock, 16);
    EXPECT_EQ(control_register(line_levels), 0x01); // stays in receive mode until the next send
    EXPECT_EQ(port.log.front(), w8(0x37A, 0x01));
    EXPECT_EQ(port.log.back(), pause_of(2));
    return word;
}

TEST(SerialProtocol, ReceiveTakesClocksTwoToFifteenAsBitsZeroToThirteen)
{
    EXPECT_EQ(receive_with_line_high_on({2}), 0x0001);
    EXPECT_EQ(receive_with_line_high_on({15}), 0x2000);
    EXPECT_EQ(receive_with_line_high_on({1, 16}), 0x0000);
    EXPECT_EQ(receive_with_line_high_on({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
              0x3FFF);
}

TEST(SerialProtocol, TwoCommandsAreSeparatedByTheClosingPauseAndASettlingPause)
{
    RecordingPort port;
    line_levels = board_levels(data_register(line_levels), 0x0B);
    send_command(CMD_INCREMENT_ADDRESS);
    const std::size_t first = port.log.size();
    send_command(CMD_INCREMENT_ADDRESS);
    EXPECT_EQ(port.log[first - 1], pause_of(2));
    EXPECT_EQ(port.log[first], w8(0x37A, 0x0B));
    EXPECT_EQ(port.log[first + 1], pause_of(0));
}

} // namespace

namespace {

RecordingPort* hook_port = nullptr;
std::size_t interrupt_ran_at = 0;

struct Ending {
    std::size_t runs_at;     // the log's size when the ending ran; 0: it did not
    std::size_t command_end; // the log's size after the command and the caller's pause
};

// Sends `code` with a signal coming as entry `at` of the port log is recorded, and handles
// it as the signal handler does: wait when the port says so, else end at once.
Ending send_with_signal_at(std::uint8_t code, std::size_t at)
{
    RecordingPort port;
    hook_port = &port;
    interrupt_ran_at = 0;
    port_set_interrupt_hook([] { interrupt_ran_at = hook_port->log.size(); });
    port.on_access = [&port, at](const PortAccess&) {
        if (port.log.size() == at + 1 && interrupt_ran_at == 0) {
            if (port_interrupts_deferred_now()) {
                port_defer_interrupt();
            } else {
                interrupt_ran_at = port.log.size();
            }
        }
    };
    line_levels = board_levels(data_register(line_levels), 0x0B);
    send_command(code);
    pause_ms(20); // the caller's wait for the chip's write
    const std::size_t command_end = port.log.size();
    send_command(CMD_READ_PROGRAM_DATA);
    port_set_interrupt_hook(nullptr);
    hook_port = nullptr;
    return {interrupt_ran_at, command_end};
}

// A signal that comes while the chip writes on its own timer waits until the next line
// change after the caller's pause, so the supply is not cut in the middle of the write. The
// write starts on the command's last clock edge: a signal at any step of the command, that
// edge and the moment right after it included, waits too. At any other time the ending comes
// at once, or right after the access that the signal interrupted.
TEST(SerialProtocol, AnInterruptWaitsUntilASelfTimedWriteIsOver)
{
    struct Case {
        std::uint8_t code;
        bool self_timed;
    };
    for (const Case c :
         {Case{CMD_BEGIN_PROGRAMMING, true}, Case{CMD_BULK_ERASE_PROGRAM, true},
          Case{CMD_BULK_ERASE_DATA, true}, Case{std::uint8_t(CMD_BEGIN_PROGRAMMING | 0x40), true},
          Case{CMD_INCREMENT_ADDRESS, false}, Case{CMD_LOAD_CONFIG, false},
          Case{CMD_READ_PROGRAM_DATA, false}}) {
        const std::size_t command_end = send_with_signal_at(c.code, SIZE_MAX).command_end;
        for (std::size_t at = 0; at < command_end; ++at) {
            EXPECT_EQ(send_with_signal_at(c.code, at).runs_at,
                      c.self_timed ? command_end + 1 : at + 1)
                << "command " << int(c.code) << ", signal at step " << at;
        }
    }
}

} // namespace
