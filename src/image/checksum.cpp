// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "image/checksum.h"

#include "image/memory_image.h"

#include <zlib.h>

#include <vector>

namespace {

void add_word(std::vector<unsigned char>& bytes, std::uint16_t word)
{
    bytes.push_back(static_cast<unsigned char>(word & 0xFFu));
    bytes.push_back(static_cast<unsigned char>(word >> 8));
}

std::uint32_t crc32_of(const std::vector<unsigned char>& bytes)
{
    const uLong start = crc32(0L, Z_NULL, 0);
    return static_cast<std::uint32_t>(crc32(start, bytes.data(), static_cast<uInt>(bytes.size())));
}

} // namespace

std::optional<std::uint32_t> chip_crc32(const ChipContents& chip, CrcScope scope)
{
    const bool with_eeprom = scope == CrcScope::whole_chip;
    if (!chip.has_program || (with_eeprom && !chip.has_eeprom)) {
        return std::nullopt;
    }
    std::vector<unsigned char> bytes;
    bytes.reserve(2 * (OSCCAL_ADDRESS + CHIP_USER_IDS + 1) + CHIP_EEPROM_BYTES);
    for (std::size_t k = 0; k < OSCCAL_ADDRESS; ++k) {
        add_word(bytes, chip.program[k] & CHIP_WORD_BITS);
    }
    for (const std::uint16_t id : chip.user_ids) {
        add_word(bytes, id & CHIP_WORD_BITS);
    }
    add_word(bytes, chip.config & FAMILY_CONFIGURATION_SETUP_BITS);
    if (with_eeprom) {
        bytes.insert(bytes.end(), chip.eeprom.begin(), chip.eeprom.end());
    }
    return crc32_of(bytes);
}

ChipContents image_as_programmed()
{
    ChipContents chip;
    for (std::size_t k = 0; k < CHIP_PROGRAM_WORDS; ++k) {
        chip.program[k] = k != OSCCAL_ADDRESS && image_program_word_brought(k)
                              ? image_program_word(k)
                              : ERASED_WORD;
    }
    // The user-ID area holds 0 wherever the file brought nothing, which is what is written.
    for (std::size_t k = 0; k < CHIP_USER_IDS; ++k) {
        chip.user_ids[k] = image_userid_word(k);
    }
    chip.config = image_config_word() & FAMILY_CONFIGURATION_SETUP_BITS;
    for (std::size_t i = 0; i < CHIP_EEPROM_BYTES; ++i) {
        chip.eeprom[i] = image_eeprom_byte_brought(i) ? memory_image.eeprom_bytes[i] : ERASED_BYTE;
    }
    return chip;
}

std::uint32_t image_crc32(CrcScope scope)
{
    // The image holds every area: its CRC-32 is always known.
    return chip_crc32(image_as_programmed(), scope).value_or(0);
}

std::optional<std::uint16_t> chip_checksum(const ChipContents& chip)
{
    if (!chip.has_program) {
        return std::nullopt;
    }
    unsigned sum = chip.config & FAMILY_CONFIGURATION_SETUP_BITS;
    for (std::size_t k = 0; k < OSCCAL_ADDRESS; ++k) {
        sum += chip.program[k] & CHIP_WORD_BITS;
    }
    return std::uint16_t(sum & 0xFFFFu);
}

std::uint16_t image_checksum() { return chip_checksum(image_as_programmed()).value_or(0); }
