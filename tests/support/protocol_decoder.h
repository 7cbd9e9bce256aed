// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Reads a recorded port log back as the chip and the operator's clock see it: supply
// switches, long pauses, commands, data frames sent and words read.
#pragma once

#include "support/recording_port.h"

#include <cstdint>
#include <string>
#include <vector>

// One event a line: "off" and "on" (the second supply switch, which goes last), "pause N"
// (a pause of N milliseconds of the PC timer, 1 or more), "pause N us" (a pause of 1 ms or
// more that is not a whole number of them, in microseconds), "cmd N", "data XXXX", "read XXXX". A
// transfer ends at a pause of exactly `frame_pause_ns`, the pause that the test expects after every
// frame; the short settling pauses are folded into the transfer. A frame that ends at any other
// pause runs on into the next one and shows as "transfer of N bits". A run of equal events is one
// line with " xN" appended.
std::vector<std::string> decode_protocol(const std::vector<PortAccess>& log,
                                         std::uint64_t frame_pause_ns);
