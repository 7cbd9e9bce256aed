// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "link/serial_protocol.h"

#include "link/pauses.h"
#include "link/port_lines.h"
#include "os/timing.h"
#include "port/port.h"

namespace {

// The settling time between two line changes, timed where the changes are.
void settle() { port_pause(SHORTEST_PAUSE_NS); }

} // namespace

// The data line takes its level right before the rising edge and holds it past the falling
// edge, on which the chip samples; it returns low between bits, even between two 1 bits.
void send_bit(std::uint8_t bit)
{
    if (bit != 0) {
        data_high();
    } else {
        data_low();
    }
    clock_high();
    settle();
    clock_low();
    settle();
    data_low();
}

// The chip drives a read bit from a rising edge until the next one, so the line is sampled
// straight after the falling edge, while the bit is certainly valid. The sample is taken
// with the frame's others, once the whole frame has gone out.
void receive_bit()
{
    settle();
    clock_high();
    settle();
    clock_low();
    sample_data_line();
    settle();
}

void send_command(std::uint8_t code)
{
    const std::uint8_t command = code & 0x3Fu;
    // These three make the chip write or erase on its own timer from the command's last clock
    // edge, while the caller pauses. Cutting its supply before that is over (an operator's
    // Ctrl-C) can leave the cell half written, the OSCCAL and configuration words among them:
    // an ending that comes from the command's first line change on waits for the line change
    // that follows the pause.
    const bool self_timed = command == CMD_BEGIN_PROGRAMMING || command == CMD_BULK_ERASE_PROGRAM ||
                            command == CMD_BULK_ERASE_DATA;
    if (self_timed) {
        port_hold_interrupts();
    }
    send_mode();
    settle();
    for (int i = 0; i < 6; ++i) {
        send_bit(code & 1u);
        code = std::uint8_t(code >> 1);
    }
    if (self_timed) {
        port_release_interrupts_at_next_access();
    }
    wait_for(Pause::after_frame);
}

void send_data(std::uint16_t word)
{
    send_mode();
    settle();
    send_bit(0); // start bit
    for (int i = 0; i < 14; ++i) {
        send_bit(std::uint8_t(word & 1u));
        word = std::uint16_t(word >> 1);
    }
    send_bit(0); // stop bit
    wait_for(Pause::after_frame);
}

std::uint16_t receive_data()
{
    std::uint16_t result = 0;
    receive_mode();
    settle();
    for (int clock = 0; clock < 16; ++clock) {
        receive_bit();
    }
    wait_for(Pause::after_frame);
    // The chip releases the line for the start and the stop clock.
    take_data_line();
    for (int i = 0; i < 14; ++i) {
        result = std::uint16_t(result | (std::uint16_t{take_data_line()} << i));
    }
    take_data_line();
    return result;
}
