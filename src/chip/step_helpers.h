// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// What every chip step does the same way: open a programming-mode cycle, walk the chip's
// address counter (chip/address_walk.h), write a cell and read it back, and fail on a value
// that did not verify (chip/verify_failure.h), with the configuration word's bits
// (chip/configuration_bits.h).
#pragma once

#include "chip/address_walk.h"
#include "chip/configuration_bits.h"
#include "chip/verify_failure.h"

#include <cstdint>

// Begin Programming, the pause the chip takes to write the loaded word or byte into the cell
// at the address (an EEPROM byte when `read_command` reads data memory), then the cell read
// back with `read_command`.
std::uint16_t program_and_read_back(std::uint8_t read_command);

// Reads the cell at the address with `read_command`.
std::uint16_t read_cell(std::uint8_t read_command);

// Begin Programming for the configuration word loaded at 0x2007, then reads it back and
// compares it with `cfg`; bits 9 to 11 read back as the chip pleases and are not compared.
void program_and_verify_configuration(std::uint16_t cfg);
// The same write without the failure: whether the word read back is `cfg`.
bool configuration_verifies(std::uint16_t cfg);
