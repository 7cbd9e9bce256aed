// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "link/port_lines.h"

#include "port/port.h"

std::uint8_t control_shadow = CONTROL_AT_REST;

namespace {

bool touched = false;

void write_control()
{
    touched = true;
    port_write_byte(PortRegister::control, control_shadow);
}

// The clock edges go out as one 16-bit write: the shadow into the control register and
// 0x00 into the address above it (base + 3). That is how the program has always driven the
// clock, and on the direct port its writes stay byte for byte what they were. Base + 3 is the
// EPP address register: on a port in compatibility mode nothing answers there, and it carries
// none of the programmer's lines. The ppdev backend, which reaches only the data, status and
// control registers, drops that byte, and the programmer sees the same lines either way.
void write_control_with_clock()
{
    touched = true;
    port_write_word(PortRegister::control, control_shadow);
}

} // namespace

void clock_low()
{
    control_shadow |= CONTROL_CLOCK_BIT;
    write_control_with_clock();
}

void clock_high()
{
    control_shadow &= std::uint8_t(~CONTROL_CLOCK_BIT);
    write_control_with_clock();
}

void data_low()
{
    control_shadow |= CONTROL_DATA_BIT;
    write_control();
}

void data_high()
{
    control_shadow &= std::uint8_t(~CONTROL_DATA_BIT);
    write_control();
}

void send_mode()
{
    control_shadow |= CONTROL_DATA_BIT | CONTROL_DIRECTION_BIT;
    write_control();
}

void receive_mode()
{
    control_shadow &= std::uint8_t(~(CONTROL_DATA_BIT | CONTROL_DIRECTION_BIT));
    write_control();
}

// Pin 16 (VPP) switches one access before pin 2 (VDD): on the way up the chip sees MCLR at
// programming voltage no later than its supply, which is what puts it into programming mode
// instead of running the code it holds.
void supplies_on() { switch_supplies(true, true); }

void supplies_off() { switch_supplies(false, false); }

void switch_supplies(bool vpp_on, bool vdd_on)
{
    if (vpp_on) {
        control_shadow &= std::uint8_t(~CONTROL_SUPPLY_BIT);
    } else {
        control_shadow |= CONTROL_SUPPLY_BIT;
    }
    write_control();
    port_write_byte(PortRegister::data, vdd_on ? 0x00 : DATA_SUPPLY_BIT);
}

std::uint8_t read_data_line()
{
    const std::uint8_t status = port_read_byte(PortRegister::status);
    return (status & STATUS_DATA_IN_BIT) != 0 ? 0 : 1;
}

bool lines_touched() { return touched; }
