// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "support/trace_decoder.h"

#include "support/vcd.h"

#include <gtest/gtest.h>

namespace {

// The chip's command codes that the decoding needs.
constexpr unsigned LOAD_CONFIGURATION = 0;
constexpr unsigned LOAD_PROGRAM = 2;
constexpr unsigned LOAD_EEPROM = 3;
constexpr unsigned READ_PROGRAM = 4;
constexpr unsigned READ_EEPROM = 5;
constexpr unsigned INCREMENT_ADDRESS = 6;
constexpr unsigned BEGIN_PROGRAMMING = 8;

struct Levels {
    int clock = 0, data_out = 0, direction = 0, supply_1 = 1, supply_2 = 1;
};

// Follows the chip through the pin levels: commands of 6 clocks and 16-clock frames after
// loads and reads, each bit taken on the clock's falling edge.
class ChipFollower {
public:
    void step(const Levels& before, const Levels& now)
    {
        // Both supply switches are low-active; the chip is in programming mode while both
        // are on, and starts every cycle at address 0 waiting for a command.
        const bool was_on = before.supply_1 == 0 && before.supply_2 == 0;
        const bool on = now.supply_1 == 0 && now.supply_2 == 0;
        if (on && !was_on) {
            address = 0;
            bits = 0;
            code = 0;
            frame_left = 0;
        }
        if (!on || before.clock != 1 || now.clock != 0) {
            return;
        }
        if (frame_left > 0) {
            --frame_left;
            return;
        }
        // The PC drives the command bits; pin 17 low is "send".
        EXPECT_EQ(now.direction, 0) << "a command clock while the PC was not sending";
        code |= unsigned(now.data_out) << bits;
        if (++bits == 6) {
            command(code);
            bits = 0;
            code = 0;
        }
    }

    std::vector<unsigned> commands;
    std::vector<WrittenCell> written;

private:
    void command(unsigned c)
    {
        commands.push_back(c);
        switch (c) {
        case LOAD_CONFIGURATION:
            address = 0x2000;
            eeprom_latch = false;
            frame_left = 16;
            break;
        case LOAD_PROGRAM:
            eeprom_latch = false;
            frame_left = 16;
            break;
        case LOAD_EEPROM:
            eeprom_latch = true;
            frame_left = 16;
            break;
        case READ_PROGRAM:
        case READ_EEPROM:
            frame_left = 16;
            break;
        case INCREMENT_ADDRESS:
            ++address;
            break;
        case BEGIN_PROGRAMMING:
            written.push_back({eeprom_latch, address});
            break;
        default:
            break;
        }
    }

    std::uint16_t address = 0;
    int bits = 0;
    unsigned code = 0;
    int frame_left = 0;
    bool eeprom_latch = false;
};

int* wire(Levels& levels, const std::string& name)
{
    if (name == "clock") {
        return &levels.clock;
    }
    if (name == "data_out") {
        return &levels.data_out;
    }
    if (name == "direction") {
        return &levels.direction;
    }
    if (name == "supply_1") {
        return &levels.supply_1;
    }
    if (name == "supply_2") {
        return &levels.supply_2;
    }
    return nullptr; // data_in: what the chip drives plays no part here
}

} // namespace

TraceDecoding decode_trace(const std::string& vcd_text)
{
    const Vcd vcd = parse_vcd(vcd_text);
    EXPECT_EQ(vcd.names.size(), 6u) << "not a trace of the six connector lines";
    Levels before, now;
    for (const auto& [name, level] : vcd.initial) {
        if (int* at = wire(before, name)) {
            *at = level;
            *wire(now, name) = level;
        }
    }
    ChipFollower chip;
    // Changes stamped with one time came from one port access: the chip sees them at once.
    for (std::size_t i = 0; i < vcd.changes.size(); ++i) {
        if (int* level = wire(now, vcd.changes[i].wire)) {
            *level = vcd.changes[i].level;
        }
        if (i + 1 == vcd.changes.size() || vcd.changes[i + 1].t != vcd.changes[i].t) {
            chip.step(before, now);
            before = now;
        }
    }
    return {chip.commands, chip.written};
}
