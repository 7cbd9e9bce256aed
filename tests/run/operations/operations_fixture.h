// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// What the tests of the operations beyond the program run share: the texts a run prints on
// the way to the chip, a small program with every area, and the fixture that runs the real
// binary on one simulated chip with one calibration record.
#pragma once

#include "support/chip_memory.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

inline const std::string PROMPTS = POWER_PROMPT + INSERT_PROMPT + BLANKED_LINE;
inline const std::string FINAL_WAIT =
    "Remove PIC from programmer then press spacebar. <spacebar>\r\n";
inline const std::string KEYS = "  x"; // power applied, chip inserted, the final key
inline const std::string CONFIG_SPACE_READ = "Reading user IDs and configuration word... Done\r\n";

inline std::string identification(const std::string& chip = "a PICF12F629", unsigned id = 0x0F82)
{
    return "\rChip appears to be " + chip + format(" ID: %04X\r\n", id);
}

inline std::string calibration_read(unsigned osccal = 0x3440, unsigned bandgap = 1)
{
    return format("Reading OSCCAL from chip... Done. OSCCAL = 0x%04X\r\n", osccal) +
           format("Reading bandgap from chip... Done. Bandgap = 0x%01X\r\n", bandgap);
}

inline std::string progress(const char* what, unsigned count)
{
    std::string text;
    for (unsigned i = 1; i <= count; ++i) {
        text += format("\rReading %s %u of %u... ", what, i, count);
    }
    return text + "Done\r\n";
}
inline std::string words_read(unsigned count) { return progress("program word", count); }
inline std::string bytes_read(unsigned count) { return progress("EEPROM data byte", count); }
// The refusal of a chip whose device ID reads 0000, after its identification.
inline const std::string STUCK_LOW =
    "The device ID reads 0000: the data line stays low (a chip in backwards, a short, pin 11 "
    "not wired), and nothing read from the chip can be trusted. Nothing has been erased or "
    "written.\r\nTest the programmer with an empty socket first: it must say that the chip is "
    "dead or not inserted.\r\n";
inline const std::string WHOLE_CHIP_READ = CONFIG_SPACE_READ + words_read(1024) + bytes_read(128);
// The chip's CRC-32 and checksum as --verify shows them, and as --info and --dump do, aligned
// with their other lines.
inline std::string verify_sums(const std::string& crc, const std::string& checksum)
{
    return "Chip CRC-32: " + crc + "\r\nChip checksum: " + checksum + "\r\n";
}
inline std::string shown_sums(const std::string& crc, const std::string& checksum)
{
    return "                 Chip CRC-32: " + crc +
           "\r\n               Chip checksum: " + checksum + "\r\n";
}
inline const std::string NO_CHECKSUM = "not known, program memory is code protected";

// The decoded lines of a configuration word, as the summary prints them.
inline std::string decoded(std::uint16_t config)
{
    const std::string summary = summary_text(0, 0, 0, 0, config);
    return summary.substr(summary.find("          Oscillator type is:"));
}

// A small program with every area: two words left erased in program memory, all four user
// IDs, a configuration word without protection, three EEPROM bytes. A chip programmed from
// it has the CRC-32 SMALL_PROGRAM_CRC (worked out with Python's zlib) and the checksum
// SMALL_PROGRAM_CHECKSUM (its words summed by hand).
inline const std::vector<std::uint16_t> CODE{0x2805, 0x0000, 0x3FFF, 0x0009, 0x0BAD, 0x1683};
inline const std::string SMALL_PROGRAM_CRC = "4C653C47";
inline const std::string SMALL_PROGRAM_CHECKSUM = "C828";
inline std::string small_program(std::uint16_t config = 0x3FE4)
{
    return hex_words(0, CODE) + hex_words(0x2000, {1, 2, 3, 4}) + hex_words(0x2007, {config}) +
           hex_eeprom(0, {0x12, 0x00, 0xFE}) + HEX_END;
}

class Operations : public ::testing::Test {
protected:
    TempDir dir;
    std::string memory = dir.file("chip.hex");

    ProgramResult run(std::vector<std::string> args, const std::string& keys = "",
                      std::map<std::string, std::string> env = {})
    {
        env.emplace("VIZEZORO_SIM_MEMORY", memory);
        // One calibration record for the runs of a test, as for one operator.
        env.emplace("XDG_STATE_HOME", dir.path());
        return run_program({std::move(args), env, keys});
    }

    // What --info shows of a record that holds one value for the chip: the last line's.
    std::string one_recorded_value(const std::string& chip)
    {
        const std::string record = read_file(dir.file("vizezoro/calibration.log"));
        const std::size_t start = record.rfind('\n', record.size() - 2);
        const std::string line = record.substr(start == std::string::npos ? 0 : start + 1);
        return "Calibration recorded for " + chip +
               ", newest first:\r\n  OSCCAL 0x3440, bandgap 1: " + line.substr(0, line.find(' ')) +
               ", programmed from " +
               line.substr(line.find(" file=") + 6, line.size() - line.find(" file=") - 7) + "\r\n";
    }

    // The program run, as a script would start it.
    void program(const std::string& hex, std::map<std::string, std::string> env = {})
    {
        const ProgramResult r = run({"-y", dir.write("program.hex", hex)}, "", std::move(env));
        ASSERT_EQ(r.status, 0) << r.out;
    }

    // Puts the chip in a state given by memory file records (cells not named are factory
    // fresh), as a chip taken from another bench would be.
    void seed(const std::string& hex) { dir.write("chip.hex", hex); }
};
