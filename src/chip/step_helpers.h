// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// What every chip step does the same way: open a programming-mode cycle, walk the chip's
// address counter, write a cell and read it back, and fail on a value that did not verify.
//
// The chip's address counter moves only three ways: a new cycle (program address 0), Load
// Configuration (0x2000) and Increment Address (plus one). The helpers follow it, so a step
// names the address it wants and the walk there is written once.
#pragma once

#include "image/chip_table.h"
#include "link/pauses.h"

#include <cstdint>

// The factory calibration at 0x3FF is a RETLW, 0x34 with the value in the low byte.
constexpr bool is_calibration_word(std::uint16_t word) { return (word & 0xFF00u) == 0x3400u; }

// The configuration word (see image/chip_table.h): bits 0 to 8 set the chip up and come from
// the file, CP and CPD among them, both active low; bits 12 and 13 are the chip's own
// bandgap calibration; bits 9 to 11 read 0.
constexpr ConfigurationBits CONFIG = FAMILY_CONFIGURATION;
constexpr std::uint16_t CONFIG_IMAGE_BITS = FAMILY_CONFIGURATION_SETUP_BITS;
constexpr std::uint16_t CONFIG_CODE_PROTECT_BIT = CONFIG.code_protect;
constexpr std::uint16_t CONFIG_DATA_PROTECT_BIT = CONFIG.data_protect;
constexpr std::uint16_t CONFIG_PROTECTION_BITS = CONFIG_CODE_PROTECT_BIT | CONFIG_DATA_PROTECT_BIT;
constexpr std::uint16_t CONFIG_BANDGAP_BITS = CONFIG.bandgap;
// The bandgap bits as the operator gives and reads them (0 to 3), and in place in the word.
constexpr unsigned bandgap_value(std::uint16_t word) { return (word & CONFIG_BANDGAP_BITS) >> 12; }
constexpr std::uint16_t bandgap_in_place(unsigned value)
{
    return std::uint16_t(value << 12 & CONFIG_BANDGAP_BITS);
}
// What a write of the configuration word sets and its verify compares.
constexpr std::uint16_t CONFIG_WRITTEN_BITS = CONFIG_IMAGE_BITS | CONFIG_BANDGAP_BITS;

// The chip latches CP and CPD as it enters programming mode: while the configuration word
// shows them on (clear), program memory resp. the data EEPROM read as zeros.
constexpr bool program_memory_protected(std::uint16_t config)
{
    return (config & CONFIG_CODE_PROTECT_BIT) == 0;
}
constexpr bool data_memory_protected(std::uint16_t config)
{
    return (config & CONFIG_DATA_PROTECT_BIT) == 0;
}

// programmer_off, the `off` pause, enter_program_mode, then the `settle` pause; the chip is
// at address 0 of a fresh cycle.
void power_cycle(Pause off, Pause settle);
// The same with no pause after the supplies come on.
void power_cycle(Pause off);
// enter_program_mode alone: the supplies go off for their reset pause and come back on.
void enter_cycle();

// Load Configuration with `word` as its data: the address moves to 0x2000 and the word goes
// into the write latch (it is written only by a Begin Programming that follows).
void enter_configuration_space(std::uint16_t word);
// Increment Address once.
void next_address();
// Increment Address until the counter stands at `address`, which lies ahead of it in the
// same space (program memory from a new cycle, configuration space after Load
// Configuration).
void walk_to(std::uint16_t address);

// Begin Programming, the pause the chip takes to write the loaded word or byte into the cell
// at the address (an EEPROM byte when `read_command` reads data memory), then the cell read
// back with `read_command`.
std::uint16_t program_and_read_back(std::uint8_t read_command);

// Reads the cell at the address with `read_command`.
std::uint16_t read_cell(std::uint8_t read_command);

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

// The configuration word the run puts in the chip: bits 0 to 8 from the image, bits 12 and
// 13 the chip's own bandgap calibration, bits 9 to 11 and 14 to 15 clear.
std::uint16_t configuration_word();
// The same for `image_word` in place of the image's configuration word.
std::uint16_t configuration_word(std::uint16_t image_word);

// Begin Programming for the configuration word loaded at 0x2007, then reads it back and
// compares it with `cfg`; bits 9 to 11 read back as the chip pleases and are not compared.
void program_and_verify_configuration(std::uint16_t cfg);
// The same write without the failure: whether the word read back is `cfg`.
bool configuration_verifies(std::uint16_t cfg);
