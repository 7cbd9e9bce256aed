// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The programmer connector's pins and the levels the board's functions give them. The
// supplies switch on and the direction turns to "send" with their pins low; the simulated
// board decodes pin levels, and a backend that drives the pins through lines of its own (GPIO
// lines, an FTDI adapter's pins) sets these levels on them.
#pragma once

#include "port/port.h"

// Levels at the connector, true = high.
struct ConnectorPins {
    bool clock;     // pin 1 (nStrobe)
    bool data_out;  // pin 14 (nAutoFd)
    bool supply_1;  // pin 16 (nInit): low switches VPP on
    bool direction; // pin 17 (nSelectIn): low lets pin 14 drive the data line
    bool supply_2;  // pin 2 (D0): low switches VDD on

    bool operator==(const ConnectorPins&) const = default;
};

constexpr ConnectorPins connector_pins(const BoardLevels& levels)
{
    return ConnectorPins{levels.clock, levels.data_out, !levels.vpp_on, !levels.sending,
                         !levels.vdd_on};
}

constexpr BoardLevels board_levels(const ConnectorPins& pins)
{
    return BoardLevels{!pins.supply_1, !pins.supply_2, pins.clock, pins.data_out, !pins.direction};
}

constexpr ConnectorPins PINS_AT_REST = connector_pins(BOARD_OFF);
