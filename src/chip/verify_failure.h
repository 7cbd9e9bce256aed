// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// A cell that did not verify: its failure text, and where the run failed.
#pragma once

#include <cstdint>

// The cells a write is verified in, each with its own failure text.
enum class CellKind { program_word, eeprom_byte, user_id, configuration, osccal };
struct Cell {
    CellKind kind;
    std::uint16_t address; // program or configuration address, or the EEPROM byte's
};

// A value did not read back as written in `cell`: prints the cell's failure text with the
// value written and the value read, notes where it failed (failure_location), switches the
// programmer off and ends the run with status 1.
[[noreturn]] void fail_verify(Cell cell, unsigned wrote, unsigned verified);

// Where the last fail_verify failed, e.g. "program word 0x010" or "user ID 1 (0x2001)";
// empty before any failure. Async-signal-safe.
const char* failure_location();
// The cell of the last fail_verify, in `cell`; false before any failure. Async-signal-safe.
bool failed_cell(Cell& cell);
