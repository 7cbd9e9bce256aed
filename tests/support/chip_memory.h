// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// What a simulated chip holds, read from the simulator's memory file, and small builders
// for hex files and the texts a run prints.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ChipMemory {
    std::array<std::uint16_t, 1024> program{};
    std::array<std::uint16_t, 4> user_ids{};
    std::uint16_t config = 0;
    std::array<std::uint8_t, 128> eeprom{};

    bool operator==(const ChipMemory&) const = default;
};

// Fails the current test, at the caller's line, for each area in which the chips differ,
// with the first cell that differs and how many do.
void expect_same_chip(const ChipMemory& actual, const ChipMemory& expected,
                      const char* file = __builtin_FILE(), int line = __builtin_LINE());

// Parses the simulator's memory file (Intel HEX, 2 bytes a word, low byte first; EEPROM
// byte i at 0x4200 + 2i). Fails the current test when the file is missing or malformed.
ChipMemory read_chip_memory(const std::string& path);

// A factory-fresh PIC12F629/675 as the simulator models it.
ChipMemory factory_chip();

// One Intel HEX data record (type 00) for `bytes` at byte offset `offset`, with checksum.
std::string hex_record(std::uint16_t offset, const std::vector<std::uint8_t>& bytes);
// Data records for 14-bit words from word address `word_address`, 8 words a record.
std::string hex_words(std::uint32_t word_address, const std::vector<std::uint16_t>& words);
// Data records for EEPROM bytes from EEPROM address `address` (word layout, high byte 0).
std::string hex_eeprom(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
inline const std::string HEX_END = ":00000001FF\n";

// Words 0x3000, 0x3001, ... from program address 0, `count` of them.
std::vector<std::uint16_t> numbered_words(unsigned count);
// A whole file of `words` numbered words and a configuration word; 1024 words take two reads
// of the hex reader's 4 KiB buffer.
std::string numbered_program_hex(unsigned words);

// The bench was clean (see expect_clean_bench) and the memory file at `memory` still holds a
// factory-fresh chip. A failure names the caller's line.
void expect_chip_untouched(const std::string& err, const std::string& memory,
                           const char* file = __builtin_FILE(), int line = __builtin_LINE());

// A simulator memory file of a chip with a calibration of its own: OSCCAL 0x3450 and
// bandgap bits 10.
inline const std::string OWN_CALIBRATION =
    hex_words(0x3FF, {0x3450}) + hex_words(0x2007, {0x2FFF}) + HEX_END;

// Texts of a run, as the operator sees them.
std::string title_text();

// What the summary says a configuration word sets up, line by line, written out by hand.
struct DecodedConfig {
    const char* oscillator;
    const char* watchdog;
    const char* power_up_timer;
    const char* mclr;
    const char* brown_out;
    const char* program_memory;
    const char* data_memory;
};
// A production run's two numbers for what each chip is to hold.
struct ChipSums {
    std::uint32_t crc32;
    std::uint16_t checksum;
};
// The four counts, the CRC-32 and checksum lines (a production run's, where `sums` are given)
// and the decoded configuration word. The sums of each file the tests use are worked out apart
// from the program (Python's zlib and sum over the words laid out by hand) and written in as
// numbers.
std::string summary_text(int program_words, int eeprom_bytes, int config_words, int userid_words,
                         const DecodedConfig& config, std::optional<ChipSums> sums = {});
// The same for one of the configuration words that the whole-run tests use (0000, 3E95,
// 3F64, 3FE4, 3FFF), whose decodings are written out here; any other word fails the test.
std::string summary_text(int program_words, int eeprom_bytes, int config_words, int userid_words,
                         std::uint16_t config, std::optional<ChipSums> sums = {});

inline const std::string QUESTION = "Proceed? (y/n)";
inline const std::string POWER_PROMPT =
    "\rApply power to your NOPPP hardware now. Spacebar when done. (spacebar)";
inline const std::string INSERT_PROMPT =
    "\rInsert the PIC to be programmed into your NOPPP hardware now. (spacebar)";
// The prompts' line blanked, as wide as the longer of them.
inline const std::string BLANKED_LINE = std::string("\r").append(72, ' ');
inline const std::string ABORTING = "\r\nAborting\r\n";
std::string dialogue_text(); // the question and the two hardware prompts, answered
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// `text` with every `from` in it replaced by `to`, left to right; the replacement is not
// searched again, so a path that holds the placeholder's name stays as it is.
std::string replace_all(std::string text, const std::string& from, const std::string& to);
