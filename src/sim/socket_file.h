// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The socket file of VIZEZORO_SIM_SOCKET: one line that says what the socket holds, "none" or
// "KIND MEMORYFILE" (see sim/simulator.h).
#pragma once

#include "sim/simulator.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

// The largest socket file that is read: a line with a chip kind and a path.
constexpr std::size_t SOCKET_FILE_LIMIT = 8192;

// What the socket holds, as its file says.
struct SocketContents {
    SimChipKind chip = SimChipKind::none;
    std::uint16_t other_device_id = 0; // for SimChipKind::other
    // The chip's memory file, a relative one taken from the socket file's folder; empty for
    // an empty socket or a dead chip, which hold nothing.
    std::string memory_path;

    bool operator==(const SocketContents&) const = default;
    bool holds_memory() const { return !memory_path.empty(); }
};

// Reads the socket file at `path`. False, with `error` naming the file and the fault (it
// cannot be opened or read, is not a regular file, is larger than SOCKET_FILE_LIMIT, or is not
// one line of the form above), and `contents` left as it was.
//
// Blanks and line ends around the line, and the blanks between its two fields, are dropped;
// the memory file's path is the rest of the line, blanks inside it kept. A kind that holds
// nothing ("none", "stuck-low") needs no path and ignores one.
bool read_socket_file(const std::string& path, SocketContents& contents, std::string& error);

} // namespace sim
