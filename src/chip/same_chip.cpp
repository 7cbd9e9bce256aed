// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "chip/same_chip.h"

#include "chip/chip_calibration.h"
#include "chip/read_configuration_space.h"
#include "chip/step_helpers.h"
#include "image/memory_image.h"
#include "link/power.h"
#include "link/serial_protocol.h"
#include "os/console.h"
#include "os/process.h"

#include <csignal>

namespace {

// 0: the same chip so far; 1: another found before the erase; 2: after it.
volatile std::sig_atomic_t swapped = 0;
std::uint16_t word_zero = ERASED_WORD;

[[noreturn]] void another_chip(const char* what, unsigned read, unsigned expected,
                               bool before_erase = false)
{
    swapped = before_erase ? 1 : 2;
    programmer_off();
    console_print_failure("\r\nThe chip in the socket is not the chip this run began with: its %s "
                          "reads %04X, not %04X. Another chip was put in; nothing more is "
                          "written to it.\r\n",
                          what, read, expected);
    leave_process(1);
}

// The configuration space, read in the cycle open, against what this chip holds there: its
// own device ID, the user IDs `ids` and, in the bits `config_bits`, the configuration word
// `config`.
void check_configuration_space(const std::uint16_t (&ids)[CHIP_USER_IDS], std::uint16_t config,
                               std::uint16_t config_bits, bool before_erase)
{
    const ConfigurationSpace space = read_configuration_words(true);
    if (space.device_id != chip_calibration.device_word) {
        another_chip("device ID", space.device_id, chip_calibration.device_word, before_erase);
    }
    for (std::size_t k = 0; k < CHIP_USER_IDS; ++k) {
        if (space.user_ids[k] != ids[k]) {
            another_chip("user IDs", space.user_ids[k], ids[k], before_erase);
        }
    }
    if ((space.config & config_bits) != config) {
        another_chip("configuration word", space.config & config_bits, config, before_erase);
    }
}

} // namespace

void check_chip_before_erase()
{
    const ChipCalibration& chip = chip_calibration;
    walk_to(OSCCAL_ADDRESS);
    const std::uint16_t osccal = read_cell(CMD_READ_PROGRAM_DATA);
    if (osccal != chip.osccal_read) {
        another_chip("OSCCAL word", osccal, chip.osccal_read, true);
    }
    check_configuration_space(chip.user_ids, chip.config_word, 0xFFFF, true);
}

void expect_program_word_zero(std::uint16_t word) { word_zero = word; }

void check_program_word_zero()
{
    const std::uint16_t word = read_cell(CMD_READ_PROGRAM_DATA);
    if (word != word_zero) {
        another_chip("program word 0", word, word_zero);
    }
}

void check_osccal_cell(std::uint16_t expected)
{
    const std::uint16_t word = read_cell(CMD_READ_PROGRAM_DATA);
    if (word != expected && word != ERASED_WORD) {
        another_chip("OSCCAL word", word, ERASED_WORD);
    }
}

void check_words_written()
{
    std::uint16_t written[CHIP_USER_IDS];
    for (std::size_t k = 0; k < CHIP_USER_IDS; ++k) {
        written[k] = std::uint16_t(image_userid_word(k) & CHIP_WORD_BITS);
    }
    check_configuration_space(written, configuration_word() | CONFIG_PROTECTION_BITS,
                              CONFIG_WRITTEN_BITS, false);
}

bool chip_swapped() { return swapped != 0; }

bool chip_swapped_before_erase() { return swapped == 1; }
