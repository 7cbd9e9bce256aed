// Reads the simulator's VCD trace of the connector back as the chip took it: which cells a
// run wrote. Only the pin levels are used, as a logic analyser on the bench would see them.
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

// Every Begin Programming of the trace in `vcd_text`, in order. The address counter follows
// the chip: 0 at each entry into programming mode, 0x2000 at Load Configuration, one up at
// Increment Address. Fails the current test where the trace cannot be read.
std::vector<WrittenCell> cells_written(const std::string& vcd_text);
