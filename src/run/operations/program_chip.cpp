// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/operations/program_chip.h"

#include "chip/burn_code_protection.h"
#include "chip/burn_eeprom.h"
#include "chip/burn_ids_and_config.h"
#include "chip/burn_program.h"
#include "image/memory_image.h"
#include "run/calibration/erase_keeping_calibration.h"
#include "run/keep_eeprom.h"

void program_chip(const EraseContext& erase)
{
    // The chip is found in the record again by the user IDs it is given now (a serial number
    // among them, taken right before).
    const auto given_ids = [](std::uint16_t(&ids)[4]) {
        for (std::size_t k = 0; k < 4; ++k) {
            ids[k] = image_userid_word(k) & CHIP_WORD_BITS; // the 14 bits a word holds
        }
    };
    // The user IDs go in with the configuration word, in the cycle the OSCCAL write-back
    // leaves open.
    erase_keeping_calibration(erase, given_ids, burn_ids_and_config);
    writing_the_file();
    burn_program();
    burn_eeprom();
    file_written(code_protection_to_burn());
    if (erase.keep_eeprom) {
        eeprom_restored();
    }
    burn_code_protection();
    erased_chip_complete();
}
