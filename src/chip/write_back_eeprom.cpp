// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "chip/write_back_eeprom.h"

#include "chip/same_chip.h"
#include "chip/step_helpers.h"
#include "link/power.h"
#include "link/serial_protocol.h"

std::size_t write_back_eeprom(const std::uint8_t* bytes, std::size_t count)
{
    if (chip_swapped()) {
        return 0; // the kept bytes are another chip's
    }
    // The EEPROM takes writes whatever program memory holds, so the bytes go back however far
    // the rest of the run got.
    power_cycle(Pause::cycle_off, Pause::cycle_settle);
    std::size_t back = 0;
    for (; back < count; ++back) {
        walk_to(std::uint16_t(back));
        send_command(CMD_LOAD_EEPROM_DATA);
        send_data(bytes[back]);
        const auto read = std::uint8_t(program_and_read_back(CMD_READ_EEPROM_DATA) & 0xFFu);
        if (read != bytes[back]) {
            break;
        }
        next_address();
    }
    programmer_off();
    return back;
}
