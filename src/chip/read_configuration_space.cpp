// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "chip/read_configuration_space.h"

#include "chip/step_helpers.h"
#include "link/serial_protocol.h"
#include "os/console.h"

ConfigurationSpace read_configuration_space()
{
    console_print("Reading user IDs and configuration word... ");
    power_cycle(Pause::cycle_off, Pause::cycle_settle);
    const ConfigurationSpace space = read_configuration_words(true);
    console_print("Done\r\n");
    return space;
}

ConfigurationSpace read_configuration_words(bool with_device_id)
{
    ConfigurationSpace space{};
    // Load Configuration is the only way into this space; its data word goes into the write
    // latch and stays there, as nothing here begins programming.
    enter_configuration_space(0);
    for (std::size_t k = 0; k < space.user_ids.size(); ++k) {
        walk_to(std::uint16_t(USER_ID_ADDRESS + k));
        space.user_ids[k] = read_cell(CMD_READ_PROGRAM_DATA);
    }
    if (with_device_id) {
        walk_to(DEVICE_ID_ADDRESS);
        space.device_id = read_cell(CMD_READ_PROGRAM_DATA);
    }
    walk_to(CONFIG_ADDRESS);
    space.config = read_cell(CMD_READ_PROGRAM_DATA);
    return space;
}
