// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "chip/burn_code_protection.h"

#include "chip/step_helpers.h"
#include "link/serial_protocol.h"
#include "os/console.h"

bool code_protection_to_burn()
{
    return (configuration_word() & CONFIG_PROTECTION_BITS) != CONFIG_PROTECTION_BITS;
}

void burn_code_protection()
{
    if (!code_protection_to_burn()) {
        return;
    }
    const std::uint16_t cfg = configuration_word();
    console_print("Burning code protection... ");
    enter_configuration_space(0);
    walk_to(CONFIG_ADDRESS);
    // A flash word only loses 1 bits when written: writing cfg over cfg | 0x0180 clears the
    // two protection bits and nothing else.
    send_command(CMD_LOAD_PROGRAM_DATA);
    send_data(cfg);
    program_and_verify_configuration(cfg);
    console_print("Done\r\n");
}
