// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The Intel HEX writer: a whole chip as a file that the hex reader takes back.
#pragma once

#include "image/chip_contents.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The chip in the layout an assembler writes for it: program word A at byte offset 2A, the
// user IDs at 0x4000, the configuration word at 0x400E, EEPROM byte i at 0x4200 + 2i with
// a high byte of 0, each word low byte first; 16 data bytes a record, upper-case digits,
// checksums, and the end record. An area whose `has_` flag is false is left out.
std::string format_hex_file(const ChipContents& chip);

// The data EEPROM alone (`count` bytes from byte 0, at most 128), in the same layout: a file
// that gives a chip these bytes back and nothing else.
std::string format_eeprom_hex_file(const std::uint8_t* bytes, std::size_t count);
