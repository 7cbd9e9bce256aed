// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads program words 0 to `count` - 1 (at most 1024, the OSCCAL word last) in one
// programming-mode cycle of its own and gives them back. Writes nothing. While the chip is
// code protected every word reads as 0.
std::vector<std::uint16_t> read_program_memory(std::size_t count);
