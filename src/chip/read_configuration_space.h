// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#pragma once

#include "chip/step_helpers.h"
#include "image/memory_image.h"

#include <array>
#include <cstdint>

struct ConfigurationSpace {
    std::array<std::uint16_t, CHIP_USER_IDS> user_ids; // 0x2000 to 0x2003
    std::uint16_t device_id;                           // 0x2006, revision bits included
    std::uint16_t config; // 0x2007 as the chip gives it: bits 9 to 11 read 0
};

// Reads the user IDs, the device ID and the configuration word in one programming-mode cycle
// of its own, and gives them back. Writes nothing.
ConfigurationSpace read_configuration_space();

// The walk through configuration space in a cycle that is open: Load Configuration, then
// each user ID, the device ID (only `with_device_id`) and the configuration word, read as
// the walk passes them. The device ID is 0 when it is not read.
ConfigurationSpace read_configuration_words(bool with_device_id);
