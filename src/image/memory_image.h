// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The memory image: what the hex file brings for the chip, by area.
//
// Each area holds its part of the chip's memory at the chip's own addresses: program word k
// at bytes 2k (low) and 2k+1 (high), user-ID word k likewise, the configuration word at
// bytes 0 and 1, data EEPROM cell i at byte i. An area's count is one past the highest
// position that the file filled; positions below it that the file skipped hold what an
// erased chip holds, and positions at or past it hold 0.
#pragma once

#include "image/chip_table.h"

#include <cstddef>
#include <cstdint>

constexpr std::size_t PROGRAM_AREA_BYTES = 32768;
constexpr std::size_t USERID_AREA_BYTES = 32;
constexpr std::size_t CONFIG_AREA_BYTES = 16;
constexpr std::size_t EEPROM_AREA_BYTES = 8192;

// Byte addresses of the hex file (the chip word at word address A stands at 2A and 2A+1).
constexpr std::uint32_t HEX_PROGRAM_END = 0x2000;  // program memory: below this
constexpr std::uint32_t HEX_USERID_START = 0x4000; // user IDs 0x2000 to 0x2003
constexpr std::uint32_t HEX_USERID_END = 0x4008;
constexpr std::uint32_t HEX_CONFIG_START = 0x400E; // configuration word 0x2007
constexpr std::uint32_t HEX_CONFIG_END = 0x4010;
constexpr std::uint32_t HEX_EEPROM_START = 0x4200; // data EEPROM from 0x2100, low bytes
constexpr std::uint32_t HEX_EEPROM_END = 0x4800;

struct MemoryImage {
    std::uint16_t program_count;
    std::uint16_t eeprom_count;
    std::uint16_t userid_count;
    std::uint16_t config_count;
    std::uint8_t program_bytes[PROGRAM_AREA_BYTES];
    std::uint8_t userid_bytes[USERID_AREA_BYTES];
    std::uint8_t config_bytes[CONFIG_AREA_BYTES];
    std::uint8_t eeprom_bytes[EEPROM_AREA_BYTES];
    // Which positions the file itself brought, as against the gap fill below its count.
    bool program_brought[PROGRAM_AREA_BYTES];
    bool config_brought[CONFIG_AREA_BYTES];
    bool eeprom_brought[EEPROM_AREA_BYTES];
};

extern MemoryImage memory_image;

// Sets every byte of the four areas to 0, and forgets what was brought; the counts stay as
// they are.
void clear_image();
// The image as at the start of the process: every count 0, every byte 0, nothing brought.
void empty_image();

// What a hex byte address is to the chip: the area it lands in, the cell there, and for a
// word which of its two bytes. Every address with a place lies below HEX_EEPROM_END.
enum class CellArea { none, program, user_id, configuration, eeprom };
struct ImageCell {
    CellArea area = CellArea::none; // none: the address has no place and is passed over
    std::size_t index = 0;  // program word k, user-ID word k, EEPROM cell i; 0 for the config
    bool high_byte = false; // the high byte of a word (never for an EEPROM cell)
};
// Anywhere but program memory, a user-ID word, the configuration word or the low byte of a
// data EEPROM word (the chip has no byte for the high one), the area is none.
ImageCell image_cell(std::uint32_t address);

// Stores a data byte of the hex file at its byte address. A byte that has no place in the
// image (image_cell) is passed over. A store past an area's count first fills
// the skipped positions with the erased chip's contents (program word 0x3FFF, EEPROM 0xFF;
// user-ID and configuration positions stay 0) and then raises the count to one past the
// position stored; a store below the count replaces the byte there.
void store_image_byte(std::uint32_t address, std::uint8_t value);

// Words of the areas, low byte first, as the burns write them: program word k (k below
// PROGRAM_AREA_BYTES / 2), user-ID word k (k below USERID_AREA_BYTES / 2), configuration word.
std::uint16_t image_program_word(std::size_t k);
std::uint16_t image_userid_word(std::size_t k);
std::uint16_t image_config_word();

// Whether the file brought both bytes of the configuration word. Without them the image's
// word is 0, which sets code and data protection.
bool image_has_config_word();
// Puts `word` in the configuration word's place, both bytes brought, as a file that held it.
void image_set_config_word(std::uint16_t word);

// Whether the file brought program word k (either of its bytes) or data EEPROM byte i; a
// gap in the file is not brought, and what the chip holds there is left as the erase left it.
bool image_program_word_brought(std::size_t k);
bool image_eeprom_byte_brought(std::size_t i);
// Takes program word k out of what is to be written: it keeps its value, but is no longer
// counted as brought.
void image_forget_program_word(std::size_t k);

// Puts `count` bytes (at most 128) in the data EEPROM area in place of all the file brought
// there, each one brought: the chip's own bytes, kept through the erase, go back as a file's
// would.
void image_replace_eeprom(const std::uint8_t* bytes, std::size_t count);

// Puts the data EEPROM area of `other` (its bytes, what it brought and its count) in place of
// the image's: the EEPROM of one hex file programmed with the rest of another.
void image_take_eeprom_of(const MemoryImage& other);

// How many program words and data EEPROM bytes the file brought, the gaps not counted: the
// sizes the operator is shown, and the totals of the burns' progress. For a file without gaps
// from address 0 they are the counts.
std::size_t image_program_words_brought();
std::size_t image_eeprom_bytes_brought();
