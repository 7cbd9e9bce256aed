// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "chip/bulk_erase.h"

#include "chip/same_chip.h"
#include "chip/step_helpers.h"
#include "link/serial_protocol.h"
#include "os/console.h"

void bulk_erase()
{
    console_print("Bulk erasing chip... ");
    power_cycle(Pause::cycle_off);
    // The last look before the calibration is wiped: the chip read is still the one in the
    // socket.
    check_chip_before_erase();
    // With the address in configuration space the program erase takes the user IDs too.
    enter_configuration_space(0);
    send_command(CMD_BULK_ERASE_PROGRAM);
    wait_for(Pause::bulk_erase);
    send_command(CMD_BULK_ERASE_DATA);
    wait_for(Pause::bulk_erase);
    expect_program_word_zero(ERASED_WORD);
    power_cycle(Pause::cycle_off);
    console_print("Done\r\n");
}
