// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#pragma once

#include "image/chip_table.h"

#include <cstdint>
#include <string>

// What the identification accepts, set from the command line before the chip is reached.
struct ChipChoice {
    const ChipType* wanted = nullptr; // --chip: only this chip; nullptr: any
    // The operation erases or writes: a chip of no known type is not touched, as the commands
    // of this family may mean something else to it. A read cannot harm it and goes on.
    bool writes = false;
};
extern ChipChoice chip_choice;

// Why a chip is not to be touched: the one copy of these rules, for the identification and for
// the production loop's look at the socket.
enum class ChipObjection {
    none,
    data_line_low, // the ID reads 0000: a data line held low, no chip to trust
    not_wanted,    // not the chip that chip_choice wants
    unknown_type,  // of no chip of the table, and the operation writes
};

// The objection to the chip whose word at 0x2006 (revision bits included) is `word`, as
// chip_choice has it. A data line held low is named only with `data_line_too`: the loop turns
// such a "chip" away before its run, where the run itself leaves it to the calibration check
// before the erase.
ChipObjection objection_to_chip(std::uint16_t word, bool data_line_too);

// The sentence that names the objection, ending in a full stop; "" for none.
std::string objection_text(std::uint16_t word, ChipObjection objection);

// Power-cycles into programming mode and reads the word at 0x2006, revision bits included;
// prints nothing. The chip is left in configuration space.
std::uint16_t read_device_word();

// The same for a look at the socket between two chips of a production loop, in the shortest
// cycle that still resets a chip left in the socket: the programmer off, programming mode
// entered with its pause of both supplies off, and the identification's short settle.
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
