// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "image/memory_image.h"

#include <algorithm>
#include <cstring>

MemoryImage memory_image;

namespace {

// Where a hex byte address lands: the area, its count, the position in it, and what an
// erased chip holds at skipped positions of that area.
struct Place {
    std::uint8_t* bytes;
    std::uint16_t* count;
    std::size_t position;
    std::uint8_t erased_low;  // at even positions
    std::uint8_t erased_high; // at odd positions
    bool* brought;            // nullptr for the user IDs, which are written whole
};

// An erased program word reads 0x3FFF: every one of its 14 bits set.
constexpr std::uint8_t ERASED_PROGRAM_LOW = ERASED_WORD & 0xFFu;
constexpr std::uint8_t ERASED_PROGRAM_HIGH = ERASED_WORD >> 8;
constexpr std::uint8_t ERASED_EEPROM = ERASED_BYTE;

bool find_place(std::uint32_t address, Place& place)
{
    MemoryImage& image = memory_image;
    const ImageCell cell = image_cell(address);
    const std::size_t word_byte = 2 * cell.index + (cell.high_byte ? 1 : 0);
    switch (cell.area) {
    case CellArea::program:
        place = {image.program_bytes, &image.program_count, word_byte,
                 ERASED_PROGRAM_LOW,  ERASED_PROGRAM_HIGH,  image.program_brought};
        return true;
    case CellArea::user_id:
        place = {image.userid_bytes, &image.userid_count, word_byte, 0, 0, nullptr};
        return true;
    case CellArea::configuration:
        place = {image.config_bytes, &image.config_count, word_byte, 0, 0, image.config_brought};
        return true;
    case CellArea::eeprom:
        place = {image.eeprom_bytes, &image.eeprom_count, cell.index,
                 ERASED_EEPROM,      ERASED_EEPROM,       image.eeprom_brought};
        return true;
    case CellArea::none:
        break;
    }
    return false;
}

// Word k of an area, low byte first.
std::uint16_t word_at(const std::uint8_t* bytes, std::size_t k)
{
    return static_cast<std::uint16_t>(bytes[2 * k] + 256 * bytes[2 * k + 1]);
}

} // namespace

void clear_image()
{
    std::memset(memory_image.program_bytes, 0, sizeof memory_image.program_bytes);
    std::memset(memory_image.userid_bytes, 0, sizeof memory_image.userid_bytes);
    std::memset(memory_image.config_bytes, 0, sizeof memory_image.config_bytes);
    std::memset(memory_image.eeprom_bytes, 0, sizeof memory_image.eeprom_bytes);
    std::memset(memory_image.program_brought, 0, sizeof memory_image.program_brought);
    std::memset(memory_image.config_brought, 0, sizeof memory_image.config_brought);
    std::memset(memory_image.eeprom_brought, 0, sizeof memory_image.eeprom_brought);
}

void empty_image()
{
    clear_image();
    memory_image.program_count = 0;
    memory_image.eeprom_count = 0;
    memory_image.userid_count = 0;
    memory_image.config_count = 0;
}

ImageCell image_cell(std::uint32_t address)
{
    const bool high_byte = address % 2 != 0;
    if (address < HEX_PROGRAM_END) {
        return {CellArea::program, address / 2, high_byte};
    }
    if (address >= HEX_USERID_START && address < HEX_USERID_END) {
        return {CellArea::user_id, (address - HEX_USERID_START) / 2, high_byte};
    }
    if (address >= HEX_CONFIG_START && address < HEX_CONFIG_END) {
        return {CellArea::configuration, 0, high_byte};
    }
    // An EEPROM cell sits in the low byte of a 14-bit word of the file; the high byte of
    // that word carries nothing the chip can hold.
    if (address >= HEX_EEPROM_START && address < HEX_EEPROM_END && !high_byte) {
        return {CellArea::eeprom, (address - HEX_EEPROM_START) / 2, false};
    }
    return {};
}

void store_image_byte(std::uint32_t address, std::uint8_t value)
{
    Place place;
    if (!find_place(address, place)) {
        return;
    }
    // Skipped positions are written as the erased chip already holds them, so that writing
    // them back changes nothing in the chip.
    for (std::size_t p = *place.count; p < place.position; ++p) {
        place.bytes[p] = p % 2 == 0 ? place.erased_low : place.erased_high;
    }
    place.bytes[place.position] = value;
    if (place.brought != nullptr) {
        place.brought[place.position] = true;
    }
    if (place.position >= *place.count) {
        *place.count = static_cast<std::uint16_t>(place.position + 1);
    }
}

std::uint16_t image_program_word(std::size_t k) { return word_at(memory_image.program_bytes, k); }

std::uint16_t image_userid_word(std::size_t k) { return word_at(memory_image.userid_bytes, k); }

std::uint16_t image_config_word() { return word_at(memory_image.config_bytes, 0); }

bool image_has_config_word()
{
    return memory_image.config_brought[0] && memory_image.config_brought[1];
}

void image_set_config_word(std::uint16_t word)
{
    store_image_byte(HEX_CONFIG_START, std::uint8_t(word & 0xFFu));
    store_image_byte(HEX_CONFIG_START + 1, std::uint8_t(word >> 8));
}

bool image_program_word_brought(std::size_t k)
{
    return 2 * k + 1 < PROGRAM_AREA_BYTES &&
           (memory_image.program_brought[2 * k] || memory_image.program_brought[2 * k + 1]);
}

bool image_eeprom_byte_brought(std::size_t i)
{
    return i < EEPROM_AREA_BYTES && memory_image.eeprom_brought[i];
}

void image_forget_program_word(std::size_t k)
{
    if (2 * k + 1 < PROGRAM_AREA_BYTES) {
        memory_image.program_brought[2 * k] = false;
        memory_image.program_brought[2 * k + 1] = false;
    }
}

void image_replace_eeprom(const std::uint8_t* bytes, std::size_t count)
{
    std::memset(memory_image.eeprom_bytes, 0, sizeof memory_image.eeprom_bytes);
    std::memset(memory_image.eeprom_brought, 0, sizeof memory_image.eeprom_brought);
    memory_image.eeprom_count = 0;
    for (std::size_t i = 0; i < count; ++i) {
        store_image_byte(HEX_EEPROM_START + 2 * std::uint32_t(i), bytes[i]);
    }
}

void image_take_eeprom_of(const MemoryImage& other)
{
    std::memcpy(memory_image.eeprom_bytes, other.eeprom_bytes, sizeof memory_image.eeprom_bytes);
    std::memcpy(memory_image.eeprom_brought, other.eeprom_brought,
                sizeof memory_image.eeprom_brought);
    memory_image.eeprom_count = other.eeprom_count;
}

std::size_t image_program_words_brought()
{
    std::size_t words = 0;
    for (std::size_t k = 0; 2 * k < memory_image.program_count; ++k) {
        words += image_program_word_brought(k) ? 1 : 0;
    }
    return words;
}

std::size_t image_eeprom_bytes_brought()
{
    const bool* brought = memory_image.eeprom_brought;
    return std::size_t(std::count(brought, brought + memory_image.eeprom_count, true));
}
