// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "chip/burn_erased_configuration.h"

#include "chip/step_helpers.h"
#include "link/power.h"
#include "link/serial_protocol.h"
#include "os/console.h"

namespace {

// What a hex file of a blank chip would bring at 0x2007, loaded in a cycle that is open.
// Load Configuration also fills the write latch; with no Begin Programming after it, user
// ID 0 stays as it is.
std::uint16_t load_erased_configuration()
{
    enter_configuration_space(ERASED_WORD);
    walk_to(CONFIG_ADDRESS);
    const std::uint16_t cfg = configuration_word(ERASED_WORD);
    send_command(CMD_LOAD_PROGRAM_DATA);
    send_data(cfg);
    return cfg;
}

} // namespace

void burn_erased_configuration()
{
    const std::uint16_t cfg = load_erased_configuration();
    console_print("Burning configuration word 1 of 1... ");
    program_and_verify_configuration(cfg);
    console_print("Done\r\n");
}

bool write_back_erased_configuration()
{
    power_cycle(Pause::cycle_off, Pause::cycle_settle);
    const std::uint16_t cfg = load_erased_configuration();
    const bool verified = configuration_verifies(cfg);
    programmer_off();
    return verified;
}
