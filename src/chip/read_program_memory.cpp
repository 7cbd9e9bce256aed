// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "chip/read_program_memory.h"

#include "chip/step_helpers.h"
#include "link/serial_protocol.h"
#include "os/console.h"

std::vector<std::uint16_t> read_program_memory(std::size_t count)
{
    std::vector<std::uint16_t> words(count);
    power_cycle(Pause::cycle_off, Pause::cycle_settle);
    for (std::size_t a = 0; a < count; ++a) {
        walk_to(std::uint16_t(a));
        console_print("\rReading program word %d of %d... ", int(a + 1), int(count));
        words[a] = read_cell(CMD_READ_PROGRAM_DATA);
    }
    console_print("Done\r\n");
    return words;
}
