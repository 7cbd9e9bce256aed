// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// What the simulated chip holds, and its memory file (Intel HEX, the layout the chip's hex
// files use: word A at byte offset 2A, low byte first; user IDs at 0x4000, configuration
// word at 0x400E, EEPROM byte i at 0x4200 + 2i).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

constexpr unsigned PROGRAM_WORDS = 1024;
constexpr unsigned USER_ID_WORDS = 4;
constexpr unsigned EEPROM_BYTES = 128;

constexpr std::uint16_t ERASED_WORD = 0x3FFF;
constexpr std::uint8_t ERASED_BYTE = 0xFF;
constexpr std::uint16_t FACTORY_OSCCAL = 0x3440;        // RETLW with the calibration value
constexpr std::uint16_t FACTORY_CONFIGURATION = 0x1FFF; // all ones, bandgap bits 01

struct ChipMemory {
    std::uint16_t program[PROGRAM_WORDS];
    std::uint16_t user_id[USER_ID_WORDS];
    std::uint16_t configuration;
    std::uint8_t eeprom[EEPROM_BYTES];
};

ChipMemory factory_memory();

// Parses `text`, a memory file's contents, into `memory`; cells the text does not mention
// keep what they hold, and a text that is not valid Intel HEX changes nothing. False, with
// `error` naming the file (`name`), the line and the fault, for such a text.
bool parse_memory_text(const std::string& text, const std::string& name, ChipMemory& memory,
                       std::string& error);

// Large enough for the whole memory as Intel HEX.
constexpr std::size_t MEMORY_FILE_CAPACITY = 8192;
// The largest memory file that is read. A chip's whole memory takes a few kilobytes in any
// record layout; anything larger is not a memory file (and /dev/zero never ends).
constexpr std::size_t MEMORY_FILE_LIMIT = 65536;

// Formats the whole memory as Intel HEX into `buffer` (at least MEMORY_FILE_CAPACITY bytes)
// and returns its length. No allocation: this runs in finish().
std::size_t format_memory_file(const ChipMemory& memory, char* buffer);

} // namespace sim
