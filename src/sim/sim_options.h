// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// What VIZEZORO_SIM_CHIP and the socket file (VIZEZORO_SIM_SOCKET) share: how a chip kind is
// written.
#pragma once

#include "sim/simulator.h"

#include <cstdint>
#include <string>

namespace sim {

// The kinds a chip may be given as, for the hint of a refusal.
extern const char* const CHIP_KINDS;

// `text` as a chip kind: 12F629, 12F675, 16F630, 16F676 (in either case), none, stuck-low,
// or a 0x-prefixed 14-bit device-ID word, which sets `other_device_id`. False, with nothing
// set, for anything else.
bool parse_chip_kind(const std::string& text, SimChipKind& kind, std::uint16_t& other_device_id);

} // namespace sim
