// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/calibration/keep_eeprom.h"

#include "chip/chip_calibration.h"
#include "chip/read_eeprom.h"
#include "chip/step_helpers.h"
#include "image/memory_image.h"
#include "link/power.h"
#include "os/console.h"
#include "os/process.h"

#include <vector>

void read_eeprom_to_keep()
{
    // CPD latches when the chip enters programming mode: the configuration word read with the
    // calibration says whether the bytes about to be read are the chip's or zeros.
    if (data_memory_protected(chip_calibration.config_word)) {
        console_print("The chip's data EEPROM is read protected (CPD): it reads as zeros, so "
                      "--keep-eeprom cannot keep it. Nothing has been erased or written.\r\n");
        programmer_off();
        leave_process(1);
    }
    const std::vector<std::uint8_t> bytes = read_eeprom(CHIP_EEPROM_BYTES);
    image_replace_eeprom(bytes.data(), bytes.size());
}

void eeprom_restored() { release_endings(); }
