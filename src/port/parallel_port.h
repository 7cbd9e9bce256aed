// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The programmer on a PC parallel port: which register bit reaches which pin, the port's own
// inversions on the way, and the backends' common way of writing the lines (ppdev, direct
// I/O).
//
// The NOPPP board hangs off the control register (clock, data out, direction, VPP switch)
// and data bit 0 (VDD switch), and answers on the status register's Busy input. The control
// register is never read back: each line change writes the whole register as the levels
// after the change make it, one write a change, in the order of the changes.
#pragma once

#include "port/connector_pins.h"
#include "port/port.h"

#include <cstdint>

// The registers of a PC parallel port that the programmer uses, numbered by their offset from
// the port's base: where they are found is each backend's own business (an I/O address, a
// ppdev ioctl).
enum class PortRegister : std::uint8_t {
    data = 0,    // D0-D7, pins 2-9
    status = 1,  // the inputs, read only
    control = 2, // the four control lines
};

// Control register bits as the port sees them; the port inverts 0, 1 and 3 on their way to
// the connector and passes 2 unchanged.
constexpr std::uint8_t CONTROL_CLOCK_BIT = 0x01;     // nStrobe, pin 1: set = clock low
constexpr std::uint8_t CONTROL_DATA_BIT = 0x02;      // nAutoFd, pin 14: set = data low
constexpr std::uint8_t CONTROL_SUPPLY_BIT = 0x04;    // nInit, pin 16: set = VPP off
constexpr std::uint8_t CONTROL_DIRECTION_BIT = 0x08; // nSelectIn, pin 17: set = send

constexpr std::uint8_t DATA_SUPPLY_BIT = 0x01;    // D0, pin 2: set = VDD off
constexpr std::uint8_t STATUS_DATA_IN_BIT = 0x80; // Busy, pin 11, read inverted

constexpr std::uint8_t control_register(const BoardLevels& levels)
{
    return std::uint8_t(
        (levels.clock ? 0 : CONTROL_CLOCK_BIT) | (levels.data_out ? 0 : CONTROL_DATA_BIT) |
        (levels.vpp_on ? 0 : CONTROL_SUPPLY_BIT) | (levels.sending ? CONTROL_DIRECTION_BIT : 0));
}

constexpr std::uint8_t data_register(const BoardLevels& levels)
{
    return levels.vdd_on ? 0x00 : DATA_SUPPLY_BIT;
}

// The levels that the two registers give the board's functions.
constexpr BoardLevels board_levels(std::uint8_t data, std::uint8_t control)
{
    return BoardLevels{(control & CONTROL_SUPPLY_BIT) == 0, (data & DATA_SUPPLY_BIT) == 0,
                       (control & CONTROL_CLOCK_BIT) == 0, (control & CONTROL_DATA_BIT) == 0,
                       (control & CONTROL_DIRECTION_BIT) != 0};
}

// The register values of a board switched off.
constexpr std::uint8_t DATA_AT_REST = data_register(BOARD_OFF);
constexpr std::uint8_t CONTROL_AT_REST = control_register(BOARD_OFF);
static_assert(DATA_AT_REST == 0x01 && CONTROL_AT_REST == 0x0F);

// The status register as the port reads it: bit 7 is pin 11 (Busy) inverted. The board
// leaves the other inputs open, and an open TTL input reads high; bits 0-2 do not exist on
// the port and read high too.
constexpr std::uint8_t status_register(bool pin_11)
{
    return pin_11 ? std::uint8_t(0xFF & ~STATUS_DATA_IN_BIT) : 0xFF;
}

constexpr bool pin_11_of(std::uint8_t status) { return (status & STATUS_DATA_IN_BIT) == 0; }

// A backend on a PC parallel port's registers. Each change is one register write: the clock
// edges one 16-bit write at the control register, whose high byte (0x00) lands at base + 3;
// the VDD switch a byte write of the data register; every other change a byte write of the
// control register. That is how the program has always driven the port: on the direct port
// its writes stay byte for byte what they were. Base + 3 is the EPP address register: on a
// port in compatibility mode nothing answers there, and it carries none of the programmer's
// lines.
class ParallelPortBackend : public ImmediatePort {
public:
    void change(const LineChange& change) override;
    bool sample_now() final;

    virtual void write_byte(PortRegister reg, std::uint8_t value) = 0;
    // One 16-bit I/O write: the low byte lands in `reg`, the high byte at the next offset.
    virtual void write_word(PortRegister reg, std::uint16_t value) = 0;
    virtual std::uint8_t read_byte(PortRegister reg) = 0;
};
