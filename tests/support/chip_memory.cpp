// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "support/chip_memory.h"

#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <sstream>

namespace {

unsigned hex_value(const std::string& text, std::size_t at, std::size_t width)
{
    return unsigned(std::stoul(text.substr(at, width), nullptr, 16));
}

// Where two copies of one memory area part, for the failure's message: the 1024 program
// words are more than the test framework prints of an array.
template <typename Cell, std::size_t N>
std::string first_difference(const std::array<Cell, N>& actual, const std::array<Cell, N>& expected)
{
    std::size_t first = N;
    std::size_t count = 0;
    for (std::size_t i = 0; i < N; ++i) {
        if (actual[i] != expected[i] && count++ == 0) {
            first = i;
        }
    }
    if (count == 0) {
        return "";
    }
    return format("%zu of %zu cells differ, the first at %03zX: %04X, expected %04X", count, N,
                  first, unsigned(actual[first]), unsigned(expected[first]));
}

} // namespace

ChipMemory factory_chip()
{
    ChipMemory chip;
    chip.program.fill(0x3FFF);
    chip.program[0x3FF] = 0x3440;
    chip.user_ids.fill(0x3FFF);
    chip.config = 0x1FFF;
    chip.eeprom.fill(0xFF);
    return chip;
}

void expect_same_chip(const ChipMemory& actual, const ChipMemory& expected, const char* file,
                      int line)
{
    if (actual == expected) {
        return;
    }
    const ::testing::ScopedTrace trace(file, line, "the chips compared");
    EXPECT_EQ(actual.program, expected.program)
        << "program memory: " << first_difference(actual.program, expected.program);
    EXPECT_EQ(actual.user_ids, expected.user_ids)
        << "user IDs: " << first_difference(actual.user_ids, expected.user_ids);
    EXPECT_EQ(actual.config, expected.config)
        << "configuration word: " << format("%04X, expected %04X", actual.config, expected.config);
    EXPECT_EQ(actual.eeprom, expected.eeprom)
        << "data EEPROM: " << first_difference(actual.eeprom, expected.eeprom);
}

ChipMemory read_chip_memory(const std::string& path)
{
    ChipMemory chip = factory_chip();
    std::istringstream in(read_file(path));
    std::string line;
    bool ended = false;
    std::vector<std::uint8_t> bytes(0x10000, 0);
    std::vector<bool> seen(0x10000, false);
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        EXPECT_EQ(line[0], ':') << path;
        const unsigned count = hex_value(line, 1, 2);
        const unsigned offset = hex_value(line, 3, 4);
        const unsigned type = hex_value(line, 7, 2);
        unsigned sum = 0;
        for (unsigned i = 0; i < 5 + count; ++i) {
            sum += hex_value(line, 1 + 2 * i, 2);
        }
        EXPECT_EQ(sum & 0xFFu, 0u) << "checksum of " << line;
        if (type == 1) {
            ended = true;
            break;
        }
        if (type == 0) {
            for (unsigned i = 0; i < count; ++i) {
                bytes[(offset + i) & 0xFFFFu] = std::uint8_t(hex_value(line, 9 + 2 * i, 2));
                seen[(offset + i) & 0xFFFFu] = true;
            }
        }
    }
    EXPECT_TRUE(ended) << "no end record in " << path;
    auto word = [&](unsigned byte_offset, std::uint16_t fallback) {
        if (!seen[byte_offset]) {
            return fallback;
        }
        return std::uint16_t(bytes[byte_offset] | bytes[byte_offset + 1] << 8);
    };
    for (unsigned a = 0; a < 1024; ++a) {
        chip.program[a] = word(2 * a, chip.program[a]);
    }
    for (unsigned k = 0; k < 4; ++k) {
        chip.user_ids[k] = word(0x4000 + 2 * k, chip.user_ids[k]);
    }
    chip.config = word(0x400E, chip.config);
    for (unsigned i = 0; i < 128; ++i) {
        if (seen[0x4200 + 2 * i]) {
            chip.eeprom[i] = bytes[0x4200 + 2 * i];
        }
    }
    return chip;
}

std::string hex_record(std::uint16_t offset, const std::vector<std::uint8_t>& bytes)
{
    unsigned sum = unsigned(bytes.size()) + (offset >> 8) + (offset & 0xFFu);
    std::string line = format(":%02X%04X00", unsigned(bytes.size()), unsigned(offset));
    for (std::uint8_t b : bytes) {
        line += format("%02X", unsigned(b));
        sum += b;
    }
    return line + format("%02X\n", (0x100u - (sum & 0xFFu)) & 0xFFu);
}

std::string hex_words(std::uint32_t word_address, const std::vector<std::uint16_t>& words)
{
    std::string text;
    for (std::size_t i = 0; i < words.size(); i += 8) {
        std::vector<std::uint8_t> bytes;
        for (std::size_t k = i; k < words.size() && k < i + 8; ++k) {
            bytes.push_back(std::uint8_t(words[k] & 0xFFu));
            bytes.push_back(std::uint8_t(words[k] >> 8));
        }
        text += hex_record(std::uint16_t(2 * (word_address + i)), bytes);
    }
    return text;
}

std::string hex_eeprom(std::uint32_t address, const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint16_t> words(bytes.begin(), bytes.end());
    return hex_words(0x2100 + address, words);
}

std::string format(const char* fmt, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    if (from.empty()) {
        return text;
    }
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string title_text()
{
    const std::string rule = std::string(63, '=') + "\r\n";
    return rule + "                       PIC Vexal 12\r\n" +
           "                       Version 1.0\r\n" +
           "                by the vizezoro developers\r\n" +
           "              contact: see the project README\r\n" + rule;
}

std::string summary_text(int program_words, int eeprom_bytes, int config_words, int userid_words,
                         const DecodedConfig& d, std::optional<ChipSums> sums)
{
    return format("Program Size in 14-bit words: %d\r\n", program_words) +
           format("           Data EEPROM bytes: %d\r\n", eeprom_bytes) +
           format("         Configuration words: %d\r\n", config_words) +
           format("               User ID words: %d\r\n", userid_words) +
           (sums ? format("                      CRC-32: %08X\r\n"
                          "                    Checksum: %04X\r\n",
                          unsigned(sums->crc32), unsigned(sums->checksum))
                 : "") +
           "          Oscillator type is: " + d.oscillator + "\r\n" +
           "    Watchdog Timer Enable is: " + d.watchdog + "\r\n" +
           "    Power-up Timer Enable is: " + d.power_up_timer + "\r\n" +
           "        MCLR Pin Function is: " + d.mclr + "\r\n" +
           "   Brown-out Detect Reset is: " + d.brown_out + "\r\n" +
           "           Program Memory is: " + d.program_memory + "\r\n" +
           "              Data Memory is: " + d.data_memory + "\r\n\r\n";
}

std::string summary_text(int program_words, int eeprom_bytes, int config_words, int userid_words,
                         std::uint16_t config, std::optional<ChipSums> sums)
{
    static const std::pair<std::uint16_t, DecodedConfig> decodings[] = {
        {0x0000,
         {"LP", "disabled", "enabled", "alternate function", "disabled", "code protected",
          "external read protected"}},
        {0x3E95,
         {"INTOSC - CLKOUT", "disabled", "disabled", "alternate function", "disabled",
          "not code protected", "external read protected"}},
        {0x3F64,
         {"INTOSC - I/O", "disabled", "enabled", "MCLR function", "enabled", "code protected",
          "not protected"}},
        {0x3FE4,
         {"INTOSC - I/O", "disabled", "enabled", "MCLR function", "enabled", "not code protected",
          "not protected"}},
        {0x3FFF,
         {"RC - CLKOUT", "enabled", "disabled", "MCLR function", "enabled", "not code protected",
          "not protected"}},
    };
    for (const auto& [word, decoded] : decodings) {
        if (word == config) {
            return summary_text(program_words, eeprom_bytes, config_words, userid_words, decoded,
                                sums);
        }
    }
    ADD_FAILURE() << "no decoding written out for configuration word " << format("%04X", config);
    return {};
}

std::string dialogue_text() { return QUESTION + POWER_PROMPT + INSERT_PROMPT + BLANKED_LINE; }

std::vector<std::uint16_t> numbered_words(unsigned count)
{
    std::vector<std::uint16_t> words;
    for (unsigned i = 0; i < count; ++i) {
        words.push_back(std::uint16_t(0x3000 + i));
    }
    return words;
}

std::string numbered_program_hex(unsigned words)
{
    return hex_words(0, numbered_words(words)) + hex_words(0x2007, {0x3FE4}) + HEX_END;
}

void expect_chip_untouched(const std::string& err, const std::string& memory, const char* file,
                           int line)
{
    const ::testing::ScopedTrace trace(file, line, "the chip untouched");
    expect_clean_bench(err);
    expect_same_chip(read_chip_memory(memory), factory_chip());
}
