// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The simulator's VCD trace of the connector, read back for a test.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A VCD file read back: the wires in declaration order and every change, in file order.
struct Vcd {
    std::vector<std::string> names;
    std::map<char, std::string> wire_of_id;
    std::map<std::string, int> initial;
    struct Change {
        std::uint64_t t;
        std::string wire;
        int level;
    };
    std::vector<Change> changes;
    std::uint64_t last_time = 0;
};

// The connector of a board switched off, as the trace starts and as every way out leaves it:
// clock, data out and direction (send) low, both supply switches high (off), and the PC
// holding the data line low.
extern const std::map<std::string, int> BOARD_OFF_LEVELS;

// Parses `text`, failing the test where it is not the VCD the simulator must write.
Vcd parse_vcd(const std::string& text);
