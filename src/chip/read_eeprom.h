// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads data EEPROM bytes 0 to `count` - 1 (at most 128) in one programming-mode cycle of its
// own and gives them back. Writes nothing. While the chip's data memory is protected every
// byte reads as 0.
std::vector<std::uint8_t> read_eeprom(std::size_t count);
