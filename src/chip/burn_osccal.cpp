// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "chip/burn_osccal.h"

#include "chip/chip_calibration.h"
#include "chip/same_chip.h"
#include "chip/step_helpers.h"
#include "link/serial_protocol.h"
#include "os/console.h"

void burn_osccal()
{
    console_print("Burning OSCCAL word... ");
    power_cycle(Pause::cycle_off, Pause::cycle_settle);
    walk_to(OSCCAL_ADDRESS);
    check_osccal_cell(chip_calibration.osccal_word);
    send_command(CMD_LOAD_PROGRAM_DATA);
    send_data(chip_calibration.osccal_word);
    const std::uint16_t read = program_and_read_back(CMD_READ_PROGRAM_DATA);
    if (read != chip_calibration.osccal_word) {
        fail_verify({CellKind::osccal, OSCCAL_ADDRESS}, chip_calibration.osccal_word, read);
    }
    console_print("Done\r\n");
}
