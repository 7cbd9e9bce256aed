// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/summary.h"

#include "image/checksum.h"
#include "image/configuration_names.h"
#include "image/hex_reader.h"
#include "image/memory_image.h"
#include "os/console.h"
#include "os/printable.h"
#include "run/dialogue.h"
#include "run/keep_eeprom.h"

namespace {

// The oscillator field's eight values, lowest first.
const char* const OSCILLATOR_NAMES[8] = {
    "LP", "XT", "HS", "EC", "INTOSC - I/O", "INTOSC - CLKOUT", "RC - I/O", "RC - CLKOUT",
};

struct ConfigFlag {
    const char* label;
    std::uint16_t ConfigurationBits::*bit;
    const char* when_set;
    const char* when_clear;
};

// The power-up timer and both protections are active low: an erased (set) bit leaves them
// off.
const ConfigFlag CONFIG_FLAGS[] = {
    {"    Watchdog Timer Enable is: ", &ConfigurationBits::watchdog, "enabled", "disabled"},
    {"    Power-up Timer Enable is: ", &ConfigurationBits::power_up_timer, "disabled", "enabled"},
    {"        MCLR Pin Function is: ", &ConfigurationBits::mclr, "MCLR function",
     "alternate function"},
    {"   Brown-out Detect Reset is: ", &ConfigurationBits::brown_out, "enabled", "disabled"},
    {"           Program Memory is: ", &ConfigurationBits::code_protect, "not code protected",
     "code protected"},
    {"              Data Memory is: ", &ConfigurationBits::data_protect, "not protected",
     "external read protected"},
};

// What --config replaced, for the summary.
struct ConfigChoice {
    bool given = false;
    bool file_had = false;
    std::uint16_t file_word = 0;
};
ConfigChoice config_choice;

} // namespace

void choose_configuration_word(const CommandLine& line, const char* path)
{
    if (!line.config) {
        refuse_image_without_config(path);
        return;
    }
    config_choice = {true, image_has_config_word(), image_config_word()};
    image_set_config_word(*line.config);
}

// Every chip of the table has the family's configuration word, so a file is decoded the same
// whichever of them it is for.
void print_configuration(std::uint16_t word)
{
    const ConfigurationBits& bits = FAMILY_CONFIGURATION;
    static_assert(FAMILY_CONFIGURATION.oscillator == 0x0007,
                  "the oscillator's three bits index the names as they stand");
    console_print("          Oscillator type is: %s\r\n", OSCILLATOR_NAMES[word & bits.oscillator]);
    const int flag_count = sizeof CONFIG_FLAGS / sizeof CONFIG_FLAGS[0];
    for (int f = 0; f < flag_count; ++f) {
        const ConfigFlag& flag = CONFIG_FLAGS[f];
        const bool set = (word & bits.*flag.bit) != 0;
        console_print("%s%s%s", flag.label, set ? flag.when_set : flag.when_clear,
                      f == flag_count - 1 ? "\r\n\r\n" : "\r\n");
    }
}

void print_user_ids_and_configuration(const std::array<std::uint16_t, CHIP_USER_IDS>& user_ids,
                                      std::uint16_t config, bool with_settings)
{
    console_print("               User ID words: %04X %04X %04X %04X\r\n", user_ids[0], user_ids[1],
                  user_ids[2], user_ids[3]);
    console_print("          Configuration word: %04X\r\n", config);
    if (with_settings) {
        // What --config takes to give another chip the same setup, as a source would name it.
        const std::string settings = settings_of_word(config);
        console_print("      Configuration settings: %s\r\n",
                      settings.empty() ? "all erased" : settings.c_str());
    }
    print_configuration(config);
}

void print_summary(const CommandLine& line)
{
    const MemoryImage& image = memory_image;
    // What the file brings, not how far it reaches: the gaps are not written.
    console_print("Program Size in 14-bit words: %d\r\n", int(image_program_words_brought()));
    if (line.keep_eeprom) {
        console_print("           Data EEPROM bytes: kept, the chip's own (the file's %d are "
                      "not written)\r\n",
                      int(image_eeprom_bytes_brought()));
    } else if (line.eeprom_from) {
        console_print("           Data EEPROM bytes: %d from %s (the file's %d are not "
                      "written)\r\n",
                      int(image_eeprom_bytes_brought()), printable(*line.eeprom_from).c_str(),
                      int(eeprom_bytes_put_aside()));
    } else {
        console_print("           Data EEPROM bytes: %d\r\n", int(image_eeprom_bytes_brought()));
    }
    console_print("         Configuration words: %d\r\n", image.config_count / 2);
    console_print("               User ID words: %d\r\n", image.userid_count / 2);
    // A production run's CRC-32 and checksum, to compare each chip with (the single program
    // run's summary stays as it has always been). The chip's own EEPROM, which --keep-eeprom
    // writes back, is not known before the chip is read: the CRC-32 is then taken without it,
    // and says so. The checksum never covers the EEPROM.
    if (line.production()) {
        if (line.keep_eeprom) {
            console_print("                      CRC-32: %08X%s\r\n",
                          unsigned(image_crc32(CrcScope::without_eeprom)), CRC_WITHOUT_EEPROM_NOTE);
        } else {
            console_print("                      CRC-32: %08X\r\n", unsigned(image_crc32()));
        }
        console_print("                    Checksum: %04X\r\n", unsigned(image_checksum()));
    }
    if (config_choice.given) {
        if (config_choice.file_had) {
            console_print("          Configuration word: %04X from --config, in place of the "
                          "file's %04X\r\n",
                          image_config_word(), config_choice.file_word);
        } else {
            console_print("          Configuration word: %04X from --config; the file has "
                          "none\r\n",
                          image_config_word());
        }
    }
    print_configuration(image_config_word());
}

void show_summary_and_confirm(const CommandLine& line, const EraseContext& erase)
{
    print_summary(line);
    if (line.keep_eeprom) {
        console_print("The chip's data EEPROM is read before the erase and saved in %s.\r\n",
                      printable(kept_eeprom_path()).c_str());
    }
    pass_over_the_files_calibration(erase);
    ask_to_proceed(line.yes);
}
