// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/operations/chip_reading.h"

#include "chip/read_eeprom.h"
#include "chip/read_program_memory.h"
#include "chip/step_helpers.h"
#include "os/console.h"

#include <algorithm>
#include <cstdio>

namespace {

// The chip as `space` gives it, neither area read yet: each `has_` flag says whether the
// area can be read.
ChipContents contents_of(const ConfigurationSpace& space)
{
    ChipContents chip;
    chip.user_ids = space.user_ids;
    chip.config = space.config;
    chip.has_program = !program_memory_protected(space.config);
    chip.has_eeprom = !data_memory_protected(space.config);
    return chip;
}

void read_program_area(ChipContents& chip)
{
    const std::vector<std::uint16_t> words = read_program_memory(CHIP_PROGRAM_WORDS);
    std::copy(words.begin(), words.end(), chip.program.begin());
}

void read_eeprom_area(ChipContents& chip)
{
    const std::vector<std::uint8_t> bytes = read_eeprom(CHIP_EEPROM_BYTES);
    std::copy(bytes.begin(), bytes.end(), chip.eeprom.begin());
}

} // namespace

ChipContents read_whole_chip(const char* protected_note)
{
    // The configuration word comes first: it says which areas can be read at all.
    ChipContents chip = contents_of(read_configuration_space());
    if (chip.has_program) {
        read_program_area(chip);
    } else {
        console_print("Program memory is code protected: it reads as zeros and %s.\r\n",
                      protected_note);
    }
    if (chip.has_eeprom) {
        read_eeprom_area(chip);
    } else {
        console_print("Data EEPROM is read protected: it reads as zeros and %s.\r\n",
                      protected_note);
    }
    return chip;
}

ChipContents read_chip_areas(const ConfigurationSpace& space, bool with_eeprom)
{
    ChipContents chip = contents_of(space);
    if (chip.has_program) {
        read_program_area(chip);
    }
    // Not read is as good as hidden: nothing of it is shown or counted.
    chip.has_eeprom = chip.has_eeprom && with_eeprom;
    if (chip.has_eeprom) {
        read_eeprom_area(chip);
    }
    return chip;
}

ChipContents read_chip_for_sums(const ConfigurationSpace& space)
{
    const ChipContents unread = contents_of(space);
    return unread.has_program ? read_chip_areas(space) : unread;
}

std::string chip_crc_text(const ChipContents& chip, CrcScope scope)
{
    if (const std::optional<std::uint32_t> crc = chip_crc32(chip, scope)) {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08X", unsigned(*crc));
        return digits;
    }
    const bool eeprom_hidden = scope == CrcScope::whole_chip && !chip.has_eeprom;
    if (!chip.has_program) {
        return eeprom_hidden ? "not known, program memory is code protected and the data EEPROM "
                               "read protected"
                             : "not known, program memory is code protected";
    }
    return "not known, the data EEPROM is read protected";
}

std::string chip_checksum_text(const ChipContents& chip)
{
    if (const std::optional<std::uint16_t> sum = chip_checksum(chip)) {
        char digits[5];
        std::snprintf(digits, sizeof digits, "%04X", unsigned(*sum));
        return digits;
    }
    return "not known, program memory is code protected";
}
