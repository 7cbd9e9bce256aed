// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "chip/identify_chip.h"

#include "chip/chip_calibration.h"
#include "chip/step_helpers.h"
#include "link/power.h"
#include "link/serial_protocol.h"
#include "os/console.h"
#include "os/process.h"

#include <cstdio>

ChipChoice chip_choice;

ChipObjection objection_to_chip(std::uint16_t word, bool data_line_too)
{
    const ChipType* chip = chip_of_device_word(word);
    const bool data_line_low = (word & DEVICE_ID_BITS) == 0;
    if (data_line_too && data_line_low) {
        return ChipObjection::data_line_low;
    }
    if (chip_choice.wanted != nullptr && chip != chip_choice.wanted) {
        return ChipObjection::not_wanted;
    }
    if (chip == nullptr && chip_choice.writes && !data_line_low) {
        return ChipObjection::unknown_type;
    }
    return ChipObjection::none;
}

std::string objection_text(std::uint16_t word, ChipObjection objection)
{
    char text[200];
    const ChipType* chip = chip_of_device_word(word);
    switch (objection) {
    case ChipObjection::none:
        return "";
    case ChipObjection::data_line_low:
        std::snprintf(text, sizeof text,
                      "The device ID reads %04X: the data line stays low (a chip in backwards, "
                      "a short, pin 11 not wired).",
                      unsigned(word));
        break;
    case ChipObjection::not_wanted:
        if (chip != nullptr) {
            std::snprintf(text, sizeof text,
                          "The chip in the socket is a %s, not the %s that --chip names.",
                          chip->name, chip_choice.wanted->name);
        } else {
            std::snprintf(text, sizeof text,
                          "The chip in the socket is of an unknown type (ID %04X), not the %s "
                          "that --chip names.",
                          unsigned(word), chip_choice.wanted->name);
        }
        break;
    case ChipObjection::unknown_type:
        std::snprintf(text, sizeof text,
                      "The device ID %04X is of no chip this programmer knows (%s).",
                      unsigned(word), chip_names().c_str());
        break;
    }
    return text;
}

namespace {

[[noreturn]] void refuse_chip()
{
    programmer_off();
    leave_process(1);
}

// Stops here, before anything is erased, a chip that is not to be touched. An ID of 0000 is a
// data line held low rather than a chip; the calibration check names that before the erase.
void check_chip(std::uint16_t word)
{
    const ChipObjection objection = objection_to_chip(word, false);
    if (objection == ChipObjection::none) {
        return;
    }
    console_print_failure("%s %s\r\n", objection_text(word, objection).c_str(),
                          objection == ChipObjection::not_wanted
                              ? "Nothing was written."
                              : "Nothing was erased or written.");
    refuse_chip();
}

} // namespace

namespace {

// From a fresh cycle at address 0: the word at 0x2006.
std::uint16_t device_word()
{
    enter_configuration_space(0);
    walk_to(DEVICE_ID_ADDRESS);
    return read_cell(CMD_READ_PROGRAM_DATA);
}

} // namespace

std::uint16_t read_device_word()
{
    power_cycle(Pause::cycle_off, Pause::cycle_settle);
    return device_word();
}

namespace {

// A look's cycle. Entering programming mode holds both supplies off for their reset pause,
// which resets a chip left in the socket as surely as where the calibration read re-enters
// straight from a powered chip; an off pause before it would only lengthen every look.
void look_cycle()
{
    programmer_off();
    enter_cycle();
    wait_for(Pause::reentry_settle);
}

} // namespace

std::uint16_t look_at_device_word()
{
    look_cycle();
    return device_word();
}

ChipLook look_at_calibration()
{
    ChipLook look{};
    look_cycle();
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
