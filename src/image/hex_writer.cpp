// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "image/hex_writer.h"

#include "image/memory_image.h"

#include <cstdio>
#include <vector>

namespace {

constexpr std::size_t RECORD_BYTES = 16;
constexpr unsigned RECORD_DATA = 0x00;
constexpr unsigned RECORD_END = 0x01;

void add_record(std::string& out, std::uint32_t offset, const std::uint8_t* data, std::size_t count,
                unsigned type)
{
    char field[8];
    unsigned sum = unsigned(count) + (offset >> 8 & 0xFFu) + (offset & 0xFFu) + type;
    std::snprintf(field, sizeof field, ":%02X", unsigned(count));
    out += field;
    std::snprintf(field, sizeof field, "%04X", unsigned(offset & 0xFFFFu));
    out += field;
    std::snprintf(field, sizeof field, "%02X", type);
    out += field;
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(field, sizeof field, "%02X", unsigned(data[i]));
        out += field;
        sum += data[i];
    }
    // The checksum makes the sum of every byte of the record, itself included, 0 mod 256.
    std::snprintf(field, sizeof field, "%02X\n", (0x100u - (sum & 0xFFu)) & 0xFFu);
    out += field;
}

void add_area(std::string& out, std::uint32_t offset, const std::vector<std::uint8_t>& bytes)
{
    for (std::size_t done = 0; done < bytes.size(); done += RECORD_BYTES) {
        const std::size_t count =
            bytes.size() - done < RECORD_BYTES ? bytes.size() - done : RECORD_BYTES;
        add_record(out, std::uint32_t(offset + done), bytes.data() + done, count, RECORD_DATA);
    }
}

void add_word(std::vector<std::uint8_t>& bytes, std::uint16_t word)
{
    bytes.push_back(std::uint8_t(word & 0xFFu));
    bytes.push_back(std::uint8_t(word >> 8));
}

// EEPROM byte i at 0x4200 + 2i, the low byte of a word whose high byte is 0.
void add_eeprom(std::string& out, const std::uint8_t* eeprom, std::size_t count)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i) {
        add_word(bytes, eeprom[i]);
    }
    add_area(out, HEX_EEPROM_START, bytes);
}

} // namespace

std::string format_hex_file(const ChipContents& chip)
{
    std::string out;
    std::vector<std::uint8_t> bytes;
    if (chip.has_program) {
        for (const std::uint16_t word : chip.program) {
            add_word(bytes, word);
        }
        add_area(out, 0x0000, bytes);
    }
    bytes.clear();
    for (const std::uint16_t word : chip.user_ids) {
        add_word(bytes, word);
    }
    add_area(out, HEX_USERID_START, bytes);
    bytes.clear();
    add_word(bytes, chip.config);
    add_area(out, HEX_CONFIG_START, bytes);
    if (chip.has_eeprom) {
        add_eeprom(out, chip.eeprom.data(), chip.eeprom.size());
    }
    add_record(out, 0x0000, nullptr, 0, RECORD_END);
    return out;
}

std::string format_eeprom_hex_file(const std::uint8_t* bytes, std::size_t count)
{
    std::string out;
    add_eeprom(out, bytes, count);
    add_record(out, 0x0000, nullptr, 0, RECORD_END);
    return out;
}
