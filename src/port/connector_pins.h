// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The programmer connector's pins as a PC parallel port drives them: which register bit
// reaches which pin, and the port's own inversions on the way. The simulated board decodes
// register writes with it, and a backend that drives the pins through lines of its own
// rather than a port's registers turns the same writes into the same pin levels with it.
#pragma once

#include "port/port.h"

#include <cstdint>

// Control register bits as the port sees them; the port inverts 0, 1 and 3 on their way to
// the connector and passes 2 unchanged.
constexpr std::uint8_t CONTROL_CLOCK_BIT = 0x01;     // nStrobe, pin 1: set = clock low
constexpr std::uint8_t CONTROL_DATA_BIT = 0x02;      // nAutoFd, pin 14: set = data low
constexpr std::uint8_t CONTROL_SUPPLY_BIT = 0x04;    // nInit, pin 16: set = VPP off
constexpr std::uint8_t CONTROL_DIRECTION_BIT = 0x08; // nSelectIn, pin 17: set = send

constexpr std::uint8_t DATA_SUPPLY_BIT = 0x01;    // D0, pin 2: set = VDD off
constexpr std::uint8_t STATUS_DATA_IN_BIT = 0x80; // Busy, pin 11, read inverted

// Levels at the connector, true = high.
struct ConnectorPins {
    bool clock;     // pin 1 (nStrobe)
    bool data_out;  // pin 14 (nAutoFd)
    bool supply_1;  // pin 16 (nInit): low switches VPP on
    bool direction; // pin 17 (nSelectIn): low lets pin 14 drive the data line
    bool supply_2;  // pin 2 (D0): low switches VDD on

    bool operator==(const ConnectorPins&) const = default;
};

constexpr ConnectorPins connector_pins(std::uint8_t data, std::uint8_t control)
{
    return ConnectorPins{(control & CONTROL_CLOCK_BIT) == 0, (control & CONTROL_DATA_BIT) == 0,
                         (control & CONTROL_SUPPLY_BIT) != 0,
                         (control & CONTROL_DIRECTION_BIT) == 0, (data & DATA_SUPPLY_BIT) != 0};
}

// The register values of a board switched off, as the line driver leaves it before and
// after every step: both supplies off, clock and data low, the direction "send".
constexpr std::uint8_t DATA_AT_REST = 0x01;
constexpr std::uint8_t CONTROL_AT_REST = 0x0F;
constexpr ConnectorPins PINS_AT_REST = connector_pins(DATA_AT_REST, CONTROL_AT_REST);

// The status register as the port reads it: bit 7 is pin 11 (Busy) inverted. The board
// leaves the other inputs open, and an open TTL input reads high; bits 0-2 do not exist on
// the port and read high too.
constexpr std::uint8_t status_register(bool pin_11)
{
    return pin_11 ? std::uint8_t(0xFF & ~STATUS_DATA_IN_BIT) : 0xFF;
}

// The data and control registers as the port holds them, for a board that is not a real port
// (the simulated one, or GPIO lines) to take the same writes. A 16-bit write puts its high
// byte one offset above the register: from the control register at base + 3, where no pin of
// the board is; from the data register into the status register, which takes no writes.
struct PortRegisters {
    std::uint8_t data = DATA_AT_REST;
    std::uint8_t control = CONTROL_AT_REST;

    // Stores the low `bytes` (1 or 2) bytes of `value` from `reg` on; false when none of them
    // lands in a register that takes writes.
    constexpr bool write(PortRegister reg, std::uint16_t value, unsigned bytes)
    {
        bool landed = false;
        for (unsigned i = 0; i < bytes; ++i) {
            const auto byte = std::uint8_t(value >> (8 * i));
            const unsigned offset = unsigned(reg) + i;
            if (offset == unsigned(PortRegister::data)) {
                data = byte;
                landed = true;
            } else if (offset == unsigned(PortRegister::control)) {
                control = byte;
                landed = true;
            }
        }
        return landed;
    }

    constexpr ConnectorPins pins() const { return connector_pins(data, control); }
};
