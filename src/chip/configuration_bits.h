// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The chip's configuration word and calibration words as the steps read and write them: the
// bits the file sets, the protection bits, the bandgap calibration and its conversion.
#pragma once

#include "image/chip_table.h"

#include <cstdint>

// The factory calibration at 0x3FF is a RETLW, 0x34 with the value in the low byte.
constexpr bool is_calibration_word(std::uint16_t word) { return (word & 0xFF00u) == 0x3400u; }

// The configuration word (see image/chip_table.h): bits 0 to 8 set the chip up and come from
// the file, CP and CPD among them, both active low; bits 12 and 13 are the chip's own
// bandgap calibration; bits 9 to 11 read 0.
constexpr ConfigurationBits CONFIG = FAMILY_CONFIGURATION;
constexpr std::uint16_t CONFIG_IMAGE_BITS = FAMILY_CONFIGURATION_SETUP_BITS;
constexpr std::uint16_t CONFIG_CODE_PROTECT_BIT = CONFIG.code_protect;
constexpr std::uint16_t CONFIG_DATA_PROTECT_BIT = CONFIG.data_protect;
constexpr std::uint16_t CONFIG_PROTECTION_BITS = CONFIG_CODE_PROTECT_BIT | CONFIG_DATA_PROTECT_BIT;
constexpr std::uint16_t CONFIG_BANDGAP_BITS = CONFIG.bandgap;
// The bandgap bits as the operator gives and reads them (0 to 3), and in place in the word.
constexpr unsigned bandgap_value(std::uint16_t word) { return (word & CONFIG_BANDGAP_BITS) >> 12; }
constexpr std::uint16_t bandgap_in_place(unsigned value)
{
    return std::uint16_t(value << 12 & CONFIG_BANDGAP_BITS);
}
// What a write of the configuration word sets and its verify compares.
constexpr std::uint16_t CONFIG_WRITTEN_BITS = CONFIG_IMAGE_BITS | CONFIG_BANDGAP_BITS;

// The chip latches CP and CPD as it enters programming mode: while the configuration word
// shows them on (clear), program memory resp. the data EEPROM read as zeros.
constexpr bool program_memory_protected(std::uint16_t config)
{
    return (config & CONFIG_CODE_PROTECT_BIT) == 0;
}
constexpr bool data_memory_protected(std::uint16_t config)
{
    return (config & CONFIG_DATA_PROTECT_BIT) == 0;
}

// The configuration word the run puts in the chip: bits 0 to 8 from the image, bits 12 and
// 13 the chip's own bandgap calibration, bits 9 to 11 and 14 to 15 clear.
std::uint16_t configuration_word();
// The same for `image_word` in place of the image's configuration word.
std::uint16_t configuration_word(std::uint16_t image_word);
