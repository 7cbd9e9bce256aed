// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/operations/chip_reading.h"

#include "chip/read_configuration_space.h"
#include "chip/read_eeprom.h"
#include "chip/read_program_memory.h"
#include "os/console.h"

#include <algorithm>

ChipContents read_whole_chip(const char* protected_note)
{
    ChipContents chip;
    // The configuration word comes first: it says which areas can be read at all.
    const ConfigurationSpace space = read_configuration_space();
    chip.user_ids = space.user_ids;
    chip.config = space.config;
    chip.has_program = !program_memory_protected(space.config);
    chip.has_eeprom = !data_memory_protected(space.config);
    if (chip.has_program) {
        const std::vector<std::uint16_t> words = read_program_memory(CHIP_PROGRAM_WORDS);
        std::copy(words.begin(), words.end(), chip.program.begin());
    } else {
        console_print("Program memory is code protected: it reads as zeros and %s.\r\n",
                      protected_note);
    }
    if (chip.has_eeprom) {
        const std::vector<std::uint8_t> bytes = read_eeprom(CHIP_EEPROM_BYTES);
        std::copy(bytes.begin(), bytes.end(), chip.eeprom.begin());
    } else {
        console_print("Data EEPROM is read protected: it reads as zeros and %s.\r\n",
                      protected_note);
    }
    return chip;
}
