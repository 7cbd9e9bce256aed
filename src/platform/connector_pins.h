// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The programmer connector's pins as a PC parallel port drives them: which register bit
// reaches which pin, and the port's own inversions on the way. The simulated board decodes
// register writes with it, and a backend that drives the pins through lines of its own
// rather than a port's registers turns the same writes into the same pin levels with it.
#pragma once

#include <cstdint>

// Levels at the connector, true = high.
struct ConnectorPins {
    bool clock;     // pin 1 (nStrobe)
    bool data_out;  // pin 14 (nAutoFd)
    bool supply_1;  // pin 16 (nInit): low switches VPP on
    bool direction; // pin 17 (nSelectIn): low lets pin 14 drive the data line
    bool supply_2;  // pin 2 (D0): low switches VDD on

    bool operator==(const ConnectorPins&) const = default;
};

// Control bits 0, 1 and 3 reach their pins inverted, bit 2 unchanged; data bit 0 drives
// pin 2 as it is.
constexpr ConnectorPins connector_pins(std::uint8_t data, std::uint8_t control)
{
    return ConnectorPins{(control & 0x01) == 0, (control & 0x02) == 0, (control & 0x04) != 0,
                         (control & 0x08) == 0, (data & 0x01) != 0};
}

// The register values of a board switched off, as the line driver leaves it before and
// after every step: both supplies off, clock and data low, the direction "send".
constexpr std::uint8_t DATA_AT_REST = 0x01;
constexpr std::uint8_t CONTROL_AT_REST = 0x0F;
constexpr ConnectorPins PINS_AT_REST = connector_pins(DATA_AT_REST, CONTROL_AT_REST);

// The status register as the port reads it: bit 7 is pin 11 (Busy) inverted. The board
// leaves the other inputs open, and an open TTL input reads high; bits 0-2 do not exist on
// the port and read high too.
constexpr std::uint8_t status_register(bool pin_11) { return pin_11 ? 0x7F : 0xFF; }
