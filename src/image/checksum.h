// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Two numbers for what a chip holds: the chip's CRC-32 and the checksum that the vendor's
// programming specification for these chips (DS41191) defines.
//
// The chip's CRC-32: one number for what a chip holds, which the program run's summary shows
// for a file and the reading operations show for a chip, so that the two can be compared at
// a glance.
//
// It is zlib's CRC-32 (the one of zip, gzip and PNG) over 2184 bytes, in this order: program
// words 0x000 to 0x3FE, the four user IDs and bits 0 to 8 of the configuration word, each as
// a 16-bit word low byte first (its 14 bits; an erased word is 0x3FFF); then the 128 data
// EEPROM bytes (an erased one is 0xFF). What the chip holds of its own calibration, the
// OSCCAL word at 0x3FF and the bandgap bits, is left out: every chip programmed from one
// file gives the same value, whatever its calibration.
#pragma once

#include "image/chip_contents.h"

#include <cstdint>
#include <optional>

// How much of the chip the CRC-32 covers. Without the EEPROM it is the CRC-32 of the same
// bytes but the last 128: for a run that gives the chip its own EEPROM back, which no file
// can tell.
enum class CrcScope { whole_chip, without_eeprom };

// The CRC-32 of what `chip` holds; none when the scope covers an area whose `has_` flag is
// false (the chip's protection hid it).
std::optional<std::uint32_t> chip_crc32(const ChipContents& chip,
                                        CrcScope scope = CrcScope::whole_chip);

// What the program run leaves in the chip from the memory image, as a chip read back would
// show it: the program words the file brings, erased words (0x3FFF) where it brings none;
// the four user IDs, 0 where it brings none (the run writes every one); the configuration
// word's bits 0 to 8 as they stand in the image (with --config, its word is there), the
// other bits 0; the EEPROM bytes the file brings, erased bytes (0xFF) elsewhere. The OSCCAL
// word is 0x3FFF: the chip keeps its own there, which no file can tell.
ChipContents image_as_programmed();

// The CRC-32 of image_as_programmed().
std::uint32_t image_crc32(CrcScope scope = CrcScope::whole_chip);

// The checksum that the vendor's programming specification defines for code protection off,
// which the vendor's programmers show and production orders quote: the sum of program words
// 0x000 to 0x3FE plus the configuration word AND 0x01FF, its low 16 bits. Neither the OSCCAL
// word nor the bandgap bits enter it, nor do the user IDs or the data EEPROM; a blank chip
// gives 0xBE00. None when the chip's program memory was hidden by its protection. (The same
// document's value for code protection on contradicts its own examples, so none is given.)
std::optional<std::uint16_t> chip_checksum(const ChipContents& chip);

// The checksum of image_as_programmed().
std::uint16_t image_checksum();
