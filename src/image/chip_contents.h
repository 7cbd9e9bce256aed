// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// What was read from a chip, whole: what --read writes to a file, --dump shows and
// --blank-check looks at.
#pragma once

#include "image/chip_table.h"

#include <array>
#include <cstdint>

// An area whose `has_` flag is false (the chip's protection made it read as zeros) holds
// nothing of the chip's.
struct ChipContents {
    bool has_program = true;
    std::array<std::uint16_t, CHIP_PROGRAM_WORDS> program{};
    std::array<std::uint16_t, CHIP_USER_IDS> user_ids{};
    std::uint16_t config = 0;
    bool has_eeprom = true;
    std::array<std::uint8_t, CHIP_EEPROM_BYTES> eeprom{};
};
