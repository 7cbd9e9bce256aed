// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Reads the simulator's VCD trace of the connector back as the chip took it: the commands
// the PC clocked out and the cells a run wrote. Only the pin levels are used, as a logic
// analyser on the bench would see them.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct WrittenCell {
    bool eeprom;           // the latch that the last Load filled: data EEPROM, else program
    std::uint16_t address; // the chip's address counter at the Begin Programming
    bool operator==(const WrittenCell&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const WrittenCell& cell)
{
    return out << (cell.eeprom ? "eeprom@0x" : "program@0x") << std::hex << cell.address
               << std::dec;
}

struct TraceDecoding {
    std::vector<unsigned> commands;   // every 6-bit command, in order
    std::vector<WrittenCell> written; // every Begin Programming, in order
};

// Follows the chip through the trace in `vcd_text`: in programming mode while both supplies
// are on, a command of 6 clocks and a 16-clock frame after each load and read, each bit
// taken on a falling clock edge; the address counter 0 at each entry into programming mode,
// 0x2000 at Load Configuration, one up at Increment Address. Fails the current test where
// the trace cannot be read or the PC clocks a command while not sending.
TraceDecoding decode_trace(const std::string& vcd_text);

inline std::vector<unsigned> commands_in_trace(const std::string& vcd_text)
{
    return decode_trace(vcd_text).commands;
}
inline std::vector<WrittenCell> cells_written(const std::string& vcd_text)
{
    return decode_trace(vcd_text).written;
}
