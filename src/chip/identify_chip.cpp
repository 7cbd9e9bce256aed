// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "chip/identify_chip.h"

#include "chip/chip_calibration.h"
#include "chip/step_helpers.h"
#include "link/power.h"
#include "link/serial_protocol.h"
#include "os/console.h"
#include "os/process.h"

ChipChoice chip_choice;

namespace {

[[noreturn]] void refuse_chip()
{
    programmer_off();
    leave_process(1);
}

// Stops here, before anything is erased, a chip other than the one wanted and, for an
// operation that writes, a chip of no known type. An ID of 0000 is a data line held low
// rather than a chip; the calibration check names that before the erase.
void check_chip(std::uint16_t word)
{
    const ChipType* chip = chip_of_device_word(word);
    if (chip_choice.wanted != nullptr && chip != chip_choice.wanted) {
        if (chip != nullptr) {
            console_print_failure("The chip in the socket is a %s", chip->name);
        } else {
            console_print_failure("The chip in the socket is of an unknown type (ID %04X)",
                                  unsigned(word));
        }
        console_print_failure(", not the %s that --chip names. Nothing was written.\r\n",
                              chip_choice.wanted->name);
        refuse_chip();
    }
    if (chip == nullptr && chip_choice.writes && (word & DEVICE_ID_BITS) != 0) {
        console_print_failure(
            "The device ID %04X is of no chip this programmer knows (%s). Nothing "
            "was erased or written.\r\n",
            unsigned(word), chip_names().c_str());
        refuse_chip();
    }
}

} // namespace

namespace {

std::uint16_t device_word_after(Pause off, Pause settle)
{
    power_cycle(off, settle);
    enter_configuration_space(0);
    walk_to(DEVICE_ID_ADDRESS);
    return read_cell(CMD_READ_PROGRAM_DATA);
}

} // namespace

std::uint16_t read_device_word()
{
    return device_word_after(Pause::cycle_off, Pause::cycle_settle);
}

std::uint16_t look_at_device_word()
{
    return device_word_after(Pause::reentry_off, Pause::reentry_settle);
}

ChipLook look_at_calibration()
{
    ChipLook look{};
    power_cycle(Pause::reentry_off, Pause::reentry_settle);
    walk_to(OSCCAL_ADDRESS);
    look.osccal = read_cell(CMD_READ_PROGRAM_DATA);
    enter_configuration_space(0);
    walk_to(DEVICE_ID_ADDRESS);
    look.device_word = read_cell(CMD_READ_PROGRAM_DATA);
    next_address();
    look.config = read_cell(CMD_READ_PROGRAM_DATA);
    return look;
}

std::uint16_t identify_chip()
{
    const std::uint16_t word = read_device_word();
    chip_calibration.device_word = word;
    chip_calibration.device_id = word & DEVICE_ID_BITS;
    chip_calibration.identified = true;

    console_print("\rChip appears to be ");
    if (no_chip_answers(chip_calibration.device_id)) {
        console_print("dead or not inserted in the programmer.\r\n");
        note_failure_text("Chip appears to be dead or not inserted in the programmer.");
        refuse_chip();
    }
    const ChipType* chip = chip_of_device_word(word);
    console_print("%s", chip != nullptr ? chip->identified_as : "an unknown type");
    console_print(" ID: %04X\r\n", word);
    check_chip(word);

    power_cycle(Pause::reentry_off, Pause::reentry_settle);
    return word;
}
