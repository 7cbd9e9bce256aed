// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "image/chip_table.h"

#include <strings.h>

const ChipType* chip_of_device_word(std::uint16_t word)
{
    for (const ChipType& chip : CHIP_TABLE) {
        if (chip.device_id == (word & DEVICE_ID_BITS)) {
            return &chip;
        }
    }
    return nullptr;
}

const ChipType* chip_named(const char* name)
{
    for (const ChipType& chip : CHIP_TABLE) {
        const char* bare = chip.name + 3; // without "PIC"
        if (strcasecmp(name, chip.name) == 0 || strcasecmp(name, bare) == 0) {
            return &chip;
        }
    }
    return nullptr;
}

std::string chip_names()
{
    std::string names;
    for (const ChipType& chip : CHIP_TABLE) {
        names += names.empty() ? "" : ", ";
        names += chip.name;
    }
    return names;
}
