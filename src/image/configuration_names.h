// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The configuration word by the names that assembler sources give it, in either of the two
// forms the assemblers take:
//   the __CONFIG names joined by '&': "_CP_OFF & _WDT_OFF & _PWRTE_ON & _INTRC_OSC_NOCLKOUT",
//     each 0x3FFF with its field's bits cleared as the chip's processor header defines it;
//   the CONFIG directive's FIELD=VALUE pairs joined by ',': "FOSC=INTRCIO,WDTE=OFF", a field
//     not named keeping its erased value (all ones).
// Either gives the same word for the same settings: bits 0 to 8 as named, every other bit 1
// (the bits that read 0 and the bandgap bits are never set by a name: the run writes the
// chip's own bandgap bits).
//
// Every chip of the table has the same fields at the same bits (FAMILY_CONFIGURATION), so a
// name means the same in each; only the synonyms differ between the processor headers. The
// 12F629/675 headers define _BODEN_ON, the 16F630/676 ones _BODEN, _CP and _CPD (each the
// setting "on") instead. With the chip not known, a name of any of them is taken.
#pragma once

#include "image/chip_table.h"

#include <cstdint>
#include <string>
#include <vector>

// Whether `text` is meant as names rather than as a number: it starts with neither a digit
// nor a sign.
bool written_as_names(const std::string& text);

// The word that `text` names for `chip` (nullptr: whichever chip of the table is found), or,
// when it names none, why not in one line that lists the names it could take: an unknown
// name, a field given two values, the bandgap bits, a name of another chip.
struct NamedConfiguration {
    bool named = false;
    std::uint16_t word = 0;
    std::string problem; // when not named
};
NamedConfiguration configuration_of_names(const std::string& text, const ChipType* chip);

// The __CONFIG names that `chip`'s header defines (nullptr: those of any chip of the table),
// in the table's order.
std::vector<std::string> configuration_names(const ChipType* chip);

// The word's bits 0 to 8 as the CONFIG directive's settings that --config takes back for it,
// the fields at their erased value left out: "FOSC=INTRCIO,WDTE=OFF,PWRTE=ON"; "" for a word
// whose every field is erased.
std::string settings_of_word(std::uint16_t word);
