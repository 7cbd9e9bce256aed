// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "chip/read_eeprom.h"

#include "chip/step_helpers.h"
#include "link/serial_protocol.h"
#include "os/console.h"

std::vector<std::uint8_t> read_eeprom(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    power_cycle(Pause::cycle_off, Pause::cycle_settle);
    for (std::size_t i = 0; i < count; ++i) {
        walk_to(std::uint16_t(i));
        console_print("\rReading EEPROM data byte %d of %d... ", int(i + 1), int(count));
        // Data memory gives 8 bits; the upper bits of the frame read 0.
        bytes[i] = std::uint8_t(read_cell(CMD_READ_EEPROM_DATA) & 0xFFu);
    }
    console_print("Done\r\n");
    return bytes;
}
