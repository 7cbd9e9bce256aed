#include "run/summary.h"

#include "image/hex_reader.h"
#include "image/memory_image.h"
#include "platform/console.h"
#include "run/dialogue.h"

namespace {

// Bits 2 to 0 of the configuration word select the oscillator.
const char* const OSCILLATOR_NAMES[8] = {
    "LP", "XT", "HS", "EC", "INTOSC - I/O", "INTOSC - CLKOUT", "RC - I/O", "RC - CLKOUT",
};

struct ConfigFlag {
    const char* label;
    int byte;
    std::uint8_t mask;
    const char* when_set;
    const char* when_clear;
};

// Bits 3 to 8 of the configuration word. The power-up timer and both protections are
// active low: an erased (set) bit leaves them off.
const ConfigFlag CONFIG_FLAGS[] = {
    {"    Watchdog Timer Enable is: ", 0, 0x08, "enabled", "disabled"},
    {"    Power-up Timer Enable is: ", 0, 0x10, "disabled", "enabled"},
    {"        MCLR Pin Function is: ", 0, 0x20, "MCLR function", "alternate function"},
    {"   Brown-out Detect Reset is: ", 0, 0x40, "enabled", "disabled"},
    {"           Program Memory is: ", 0, 0x80, "not code protected", "code protected"},
    {"              Data Memory is: ", 1, 0x01, "not protected", "external read protected"},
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
    if (!line.has_config) {
        refuse_image_without_config(path);
        return;
    }
    config_choice = {true, image_has_config_word(), image_config_word()};
    image_set_config_word(line.config_value);
}

void print_configuration(std::uint8_t low, std::uint8_t high)
{
    const std::uint8_t bytes[2] = {low, high};
    console_print("          Oscillator type is: %s\r\n", OSCILLATOR_NAMES[low & 0x07]);
    const int flag_count = sizeof CONFIG_FLAGS / sizeof CONFIG_FLAGS[0];
    for (int f = 0; f < flag_count; ++f) {
        const ConfigFlag& flag = CONFIG_FLAGS[f];
        const bool set = (bytes[flag.byte] & flag.mask) != 0;
        console_print("%s%s%s", flag.label, set ? flag.when_set : flag.when_clear,
                      f == flag_count - 1 ? "\r\n\r\n" : "\r\n");
    }
}

void print_user_ids_and_configuration(const std::uint16_t (&user_ids)[4], std::uint16_t config)
{
    console_print("               User ID words: %04X %04X %04X %04X\r\n", user_ids[0], user_ids[1],
                  user_ids[2], user_ids[3]);
    console_print("          Configuration word: %04X\r\n", config);
    print_configuration(std::uint8_t(config & 0xFFu), std::uint8_t(config >> 8));
}

void print_summary(bool eeprom_kept)
{
    const MemoryImage& image = memory_image;
    // What the file brings, not how far it reaches: the gaps are not written.
    console_print("Program Size in 14-bit words: %d\r\n", int(image_program_bytes_brought() / 2));
    if (eeprom_kept) {
        console_print("           Data EEPROM bytes: kept, the chip's own (the file's %d are "
                      "not written)\r\n",
                      int(image_eeprom_bytes_brought()));
    } else {
        console_print("           Data EEPROM bytes: %d\r\n", int(image_eeprom_bytes_brought()));
    }
    console_print("         Configuration words: %d\r\n", image.config_count / 2);
    console_print("               User ID words: %d\r\n", image.userid_count / 2);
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
    print_configuration(image.config_bytes[0], image.config_bytes[1]);
}

void show_summary_and_confirm(bool yes)
{
    print_summary();
    ask_to_proceed(yes);
    ask_for_chip(yes);
}
