// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#pragma once

#include "image/chip_table.h"

#include <cstdint>

// What the identification accepts, set from the command line before the chip is reached.
struct ChipChoice {
    const ChipType* wanted = nullptr; // --chip: only this chip; nullptr: any
    // The operation erases or writes: a chip of no known type is not touched, as the commands
    // of this family may mean something else to it. A read cannot harm it and goes on.
    bool writes = false;
};
extern ChipChoice chip_choice;

// Power-cycles into programming mode and reads the word at 0x2006, revision bits included;
// prints nothing. The chip is left in configuration space.
std::uint16_t read_device_word();

// The same in the identification's short cycle, for a look at the socket between two chips
// of a production loop: the programmer has been off since the last look, so the supplies
// need only the short pause to let a chip reset.
std::uint16_t look_at_device_word();

// What tells one chip of a type from another, for a look that found a chip: in a short cycle
// of its own, the OSCCAL word, then the device ID and the configuration word (its bandgap
// bits). All three come from the one power-up: a chip taken out since the last look answers
// no device ID here, not another calibration.
struct ChipLook {
    std::uint16_t osccal;
    std::uint16_t device_word;
    std::uint16_t config;
};
ChipLook look_at_calibration();

// Reads the device ID at 0x2006 and names the chip; ends the run when no chip answers, when
// it is not the chip that chip_choice wants, or when an operation that writes finds a chip of
// no known type. Leaves the chip in a fresh programming-mode cycle at address 0 and gives the
// word read at 0x2006, revision bits included.
std::uint16_t identify_chip();
