// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The whole chip read as far as its protection lets it be, for --read, --blank-check,
// --verify, --info and --dump, and the CRC-32 and checksum of what was read.
#pragma once

#include "chip/read_configuration_space.h"
#include "image/checksum.h"
#include "image/chip_contents.h"

#include <string>

// Reads the user IDs and the configuration word, then program memory (all 1024 words) and
// the data EEPROM (all 128 bytes). An area that the configuration word shows protected
// reads as zeros: it is not read, its `has_` flag is cleared, and one line says so, ending
// in `protected_note` (for example "is left out of the file").
ChipContents read_whole_chip(const char* protected_note);

// The same after the configuration space, read already into `space`, without the lines on
// protection: the caller says what a protected area means to it. Without `with_eeprom` the
// EEPROM is not read either, and its flag is cleared.
ChipContents read_chip_areas(const ConfigurationSpace& space, bool with_eeprom = true);

// For the CRC-32 and the checksum alone: program memory read whole when the protection in
// `space` lets it be, the data EEPROM too when both can be (the CRC-32 needs both, the
// checksum program memory alone); else neither, as neither value can be known. The flags
// say which area is hidden.
ChipContents read_chip_for_sums(const ConfigurationSpace& space);

// The chip's CRC-32 over `scope`, eight upper-case hexadecimal digits, or why there is none:
// "not known, program memory is code protected" and the like.
std::string chip_crc_text(const ChipContents& chip, CrcScope scope = CrcScope::whole_chip);

// The chip's checksum, four upper-case hexadecimal digits, or "not known, program memory is
// code protected".
std::string chip_checksum_text(const ChipContents& chip);
