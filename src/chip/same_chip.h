// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Whether the chip in the socket is still the chip the run began with. Every programming-mode
// cycle powers the socket up afresh, and a chip swapped while the programmer was off (or
// pulled from a live socket, which only shows at the next power-up) must not get the rest of
// another chip's run: the first chip's calibration written into it, the file "passed" though
// neither chip holds it. Each step that opens a cycle looks, before it writes, at what it can
// reach from where its work begins: the calibration and configuration space before the erase,
// the erased or written cells after it.
#pragma once

#include <cstdint>

// Each check that finds another chip says what differs and that nothing more is written to
// it, switches the programmer off and ends the run with status 1.

// In a cycle just opened, at address 0 of program memory, before the erase: the OSCCAL word,
// then (Load Configuration) the user IDs, device ID and configuration word must read as the
// identification and the calibration read found them (chip_calibration). Leaves the address in
// configuration space.
void check_chip_before_erase();

// What program word 0 holds from now on: erased after the bulk erase, the file's word once
// program memory is written.
void expect_program_word_zero(std::uint16_t word);
// After the erase, in a cycle just opened at address 0: program word 0 must read as expected.
void check_program_word_zero();

// After the erase, with the address at 0x3FF: the word must read erased, as the erase left
// it, or `expected`, the calibration the run writes there.
void check_osccal_cell(std::uint16_t expected);

// In an open cycle, from anywhere: Load Configuration, then the user IDs, device ID and
// configuration word must read as the program run wrote them (the image's user IDs, its
// configuration word with the protection still off) and as the device ID read first. Leaves
// the address in configuration space.
void check_words_written();

// Whether a check found another chip in the socket; async-signal-safe, for the steps on the
// way out, which then leave the chip in the socket alone.
bool chip_swapped();
// The same, found by the look before the erase: neither chip has been erased or written.
bool chip_swapped_before_erase();
