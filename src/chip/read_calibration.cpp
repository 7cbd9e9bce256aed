// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "chip/read_calibration.h"

#include "chip/chip_calibration.h"
#include "chip/read_configuration_space.h"
#include "chip/step_helpers.h"
#include "link/serial_protocol.h"
#include "os/console.h"

#include <algorithm>

void read_calibration()
{
    console_print("Reading OSCCAL from chip... ");
    enter_cycle();
    // No command sets a program address: 0x3FF is 1023 increments from the cycle's start.
    walk_to(OSCCAL_ADDRESS);
    chip_calibration.osccal_read = read_cell(CMD_READ_PROGRAM_DATA);
    chip_calibration.osccal_word = chip_calibration.osccal_read;
    console_print("Done. OSCCAL = 0x%04X\r\n", chip_calibration.osccal_word);

    power_cycle(Pause::cycle_off);
    console_print("Reading bandgap from chip... ");
    // The user IDs lie on the way to the configuration word: each is read as it is passed.
    const ConfigurationSpace space = read_configuration_words(false);
    std::copy(space.user_ids.begin(), space.user_ids.end(), chip_calibration.user_ids);
    chip_calibration.config_word = space.config;
    chip_calibration.bandgap_bits = chip_calibration.config_word & CONFIG_BANDGAP_BITS;
    chip_calibration.calibration_read = true;
    console_print("Done. Bandgap = 0x%01X\r\n", bandgap_value(chip_calibration.bandgap_bits));
}
