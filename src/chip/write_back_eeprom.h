// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#pragma once

#include <cstddef>
#include <cstdint>

// Writes data EEPROM bytes 0 to `count` - 1 from `bytes` in a programming-mode cycle of its
// own, each read back as it is written, silently, and stops at the first byte that does not
// verify: on the way out of a run that erased a chip whose EEPROM was meant to be kept. Gives
// how many bytes are back, from byte 0 on; leaves the programmer off. Async-signal-safe as
// the port is: it runs in the leaving steps.
std::size_t write_back_eeprom(const std::uint8_t* bytes, std::size_t count);
