// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "support/vcd.h"

#include <gtest/gtest.h>

#include <sstream>

// Reads the stream strictly in order: declarations, the #0 stamp, the $dumpvars block, then
// stamped changes. The EXPECT checks record a failure without stopping the parse, whereas an
// undeclared identifier among the initial values throws from at().
Vcd parse_vcd(const std::string& text)
{
    Vcd vcd;
    std::istringstream in(text);
    std::string line;
    bool timescale = false;
    while (std::getline(in, line) && line != "$enddefinitions $end") {
        timescale = timescale || line == "$timescale 1 ns $end";
        std::istringstream words(line);
        std::string keyword, type, width, id, name, end;
        words >> keyword >> type >> width >> id >> name >> end;
        if (keyword == "$var") {
            EXPECT_EQ(type + width + end, "wire1$end") << line;
            EXPECT_EQ(id.size(), 1u) << line;
            EXPECT_EQ(vcd.wire_of_id.count(id[0]), 0u) << "identifier used twice: " << line;
            vcd.wire_of_id[id[0]] = name;
            vcd.names.push_back(name);
        }
    }
    EXPECT_TRUE(timescale);
    std::getline(in, line);
    EXPECT_EQ(line, "#0");
    std::getline(in, line);
    EXPECT_EQ(line, "$dumpvars");
    while (std::getline(in, line) && line != "$end") {
        EXPECT_EQ(line.size(), 2u) << line;
        vcd.initial[vcd.wire_of_id.at(line[1])] = line[0] - '0';
    }
    // The initial levels are keyed by name, so a wire without a value, or two wires sharing a
    // name, makes the counts differ.
    EXPECT_EQ(vcd.initial.size(), vcd.names.size()) << "every wire has a value at time 0";
    // Starts true because the initial values belong to #0, so the first later stamp needs no
    // change before it.
    bool changed_since_stamp = true;
    while (std::getline(in, line)) {
        if (line[0] == '#') {
            const std::uint64_t t = std::stoull(line.substr(1));
            // The #0 stamp was consumed above and last_time starts at 0, so the first stamp here
            // must already be greater than 0.
            EXPECT_GT(t, vcd.last_time) << "times must increase, one stamp per time";
            EXPECT_TRUE(changed_since_stamp) << "a time stamp with no change before " << line;
            vcd.last_time = t;
            changed_since_stamp = false;
            continue;
        }
        EXPECT_TRUE(line.size() == 2 && (line[0] == '0' || line[0] == '1')) << line;
        EXPECT_EQ(vcd.wire_of_id.count(line[1]), 1u) << line;
        vcd.changes.push_back({vcd.last_time, vcd.wire_of_id[line[1]], line[0] - '0'});
        changed_since_stamp = true;
    }
    return vcd;
}

// Has the same type and wire-name keys as Vcd::initial, so the two can be compared directly.
const std::map<std::string, int> BOARD_OFF_LEVELS = {
    {"clock", 0},    {"data_out", 0}, {"direction", 0},
    {"supply_1", 1}, {"supply_2", 1}, {"data_in", 0},
};
