// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The chips this programmer knows, and what they share: every chip of the table is
// programmed the same way (the same memory map, commands, timings, calibration word and
// configuration bits), so the image, the steps and the summary are written once for all.
// Adding a chip of the family is one row of CHIP_TABLE.
//
// The table sits under the image because the image's areas take their sizes from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the configuration word at 0x2007 holds. Bits 0 to 8 set the chip up and come from the
// hex file; bits 12 and 13 are the chip's own bandgap calibration; bits 9 to 11 read 0.
struct ConfigurationBits {
    std::uint16_t oscillator;     // FOSC2:FOSC0, the oscillator
    std::uint16_t watchdog;       // WDTE, set = on
    std::uint16_t power_up_timer; // PWRTE, clear = on
    std::uint16_t mclr;           // MCLRE, set = the pin is MCLR
    std::uint16_t brown_out;      // BODEN, set = on
    std::uint16_t code_protect;   // CP, clear = on
    std::uint16_t data_protect;   // CPD, clear = on
    std::uint16_t bandgap;        // BG1:BG0, the factory's
};

struct ChipType {
    const char* name;          // as --chip takes it and --list-chips shows it
    const char* identified_as; // what the identification line calls it
    std::uint16_t device_id;   // the word at 0x2006, its revision bits (the low five) clear
    std::uint16_t program_words;
    std::uint16_t eeprom_bytes;
    unsigned pins;
};

// Every chip of the table has this configuration word.
constexpr ConfigurationBits FAMILY_CONFIGURATION = {0x0007, 0x0008, 0x0010, 0x0020,
                                                    0x0040, 0x0080, 0x0100, 0x3000};
// Bits 0 to 8 of the configuration word: what the hex file sets up.
constexpr std::uint16_t FAMILY_CONFIGURATION_SETUP_BITS =
    FAMILY_CONFIGURATION.oscillator | FAMILY_CONFIGURATION.watchdog |
    FAMILY_CONFIGURATION.power_up_timer | FAMILY_CONFIGURATION.mclr |
    FAMILY_CONFIGURATION.brown_out | FAMILY_CONFIGURATION.code_protect |
    FAMILY_CONFIGURATION.data_protect;

// "a PICF12F629" and "a PICF12F675" are this program's own identification texts, letters
// and all, since its first version; they are kept on purpose, as operators and their scripts
// look for them. The 14-pin chips are named as they are.
inline constexpr ChipType CHIP_TABLE[] = {
    {"PIC12F629", "a PICF12F629", 0x0F80, 1024, 128, 8},
    {"PIC12F675", "a PICF12F675", 0x0FC0, 1024, 128, 8},
    {"PIC16F630", "a PIC16F630", 0x10C0, 1024, 128, 14},
    {"PIC16F676", "a PIC16F676", 0x10E0, 1024, 128, 14},
};

// The word at 0x2006: the upper nine bits name the chip, the low five are its revision.
constexpr std::uint16_t DEVICE_ID_BITS = 0x3FE0;

// A frame that reads 1 on every clock (the data line floating high on its pull-up) gives a
// device number of all ones: nothing in the socket is answering.
constexpr bool no_chip_answers(std::uint16_t device_word)
{
    return (device_word & DEVICE_ID_BITS) == DEVICE_ID_BITS;
}

// Every cell of program memory, the user IDs and the configuration word is 14 bits wide.
constexpr std::uint16_t CHIP_WORD_BITS = 0x3FFF;

// What an erase leaves in a flash word and in an EEPROM byte.
constexpr std::uint16_t ERASED_WORD = CHIP_WORD_BITS;
constexpr std::uint8_t ERASED_BYTE = 0xFF;

// The family's memory map, which every row shares (checked below): program memory with the
// OSCCAL word in its last cell, four user IDs, the data EEPROM; the configuration space.
constexpr std::uint16_t CHIP_PROGRAM_WORDS = CHIP_TABLE[0].program_words;
constexpr std::uint16_t CHIP_USER_IDS = 4;
constexpr std::uint16_t CHIP_EEPROM_BYTES = CHIP_TABLE[0].eeprom_bytes;
constexpr std::uint16_t OSCCAL_ADDRESS = CHIP_PROGRAM_WORDS - 1;
constexpr std::uint16_t USER_ID_ADDRESS = 0x2000;
constexpr std::uint16_t DEVICE_ID_ADDRESS = 0x2006;
constexpr std::uint16_t CONFIG_ADDRESS = 0x2007;

constexpr bool rows_share_the_family_map()
{
    for (const ChipType& chip : CHIP_TABLE) {
        if (chip.program_words != CHIP_PROGRAM_WORDS || chip.eeprom_bytes != CHIP_EEPROM_BYTES ||
            (chip.device_id & ~DEVICE_ID_BITS) != 0) {
            return false;
        }
    }
    return true;
}
static_assert(rows_share_the_family_map(), "a chip of another memory map is not of this family");

// The chip whose device ID the word at 0x2006 carries (its revision bits are ignored), or
// nullptr for a word of no chip in the table.
const ChipType* chip_of_device_word(std::uint16_t word);

// The chip that `name` names: its table name or the name without "PIC", in any case
// ("PIC12F629", "12f629"); nullptr for any other text.
const ChipType* chip_named(const char* name);

// The table's names, "PIC12F629, PIC12F675, ...", for the messages that list them.
std::string chip_names();
