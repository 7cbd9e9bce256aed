// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The Intel HEX writer: a whole chip as a file that the hex reader takes back.
#pragma once

#include "image/memory_image.h"

#include <array>
#include <cstdint>
#include <string>

// What was read from a chip. An area whose `has_` flag is false (the chip's protection made
// it read as zeros) is left out of the file.
struct ChipContents {
    bool has_program = true;
    std::array<std::uint16_t, CHIP_PROGRAM_WORDS> program{};
    std::array<std::uint16_t, CHIP_USER_IDS> user_ids{};
    std::uint16_t config = 0;
    bool has_eeprom = true;
    std::array<std::uint8_t, CHIP_EEPROM_BYTES> eeprom{};
};

// The chip in the layout an assembler writes for it: program word A at byte offset 2A, the
// user IDs at 0x4000, the configuration word at 0x400E, EEPROM byte i at 0x4200 + 2i with
// a high byte of 0, each word low byte first; 16 data bytes a record, upper-case digits,
// checksums, and the end record.
std::string format_hex_file(const ChipContents& chip);
