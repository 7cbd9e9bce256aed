// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The CRC-32 and the checksum through the real binary on the simulated programmer: the values a
// production run's summary shows for a file are the ones a chip programmed from it holds (its
// memory file), and the ones --verify, --info and --dump show of it, and the ones the file
// --read makes of it gives.
#include "image/checksum.h"
#include "support/chip_memory.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

// The CRC-32 after `label` (the summary's "CRC-32: ", --verify's "\nChip CRC-32: ", ...) in
// `out`, with the rest of its line; empty when no such line is there.
std::string crc_after(const std::string& out, const std::string& label)
{
    const std::size_t at = out.find(label);
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t start = at + label.size();
    return out.substr(start, out.find("\r\n", start) - start);
}

const std::string SUMMARY_CRC = "\r\n                      CRC-32: ";
const std::string VERIFY_CRC = "\r\nChip CRC-32: ";
const std::string SHOWN_CRC = "\r\n                 Chip CRC-32: "; // --info, --dump
const std::string SUMMARY_CHECKSUM = "\r\n                    Checksum: ";
const std::string VERIFY_CHECKSUM = "\r\nChip checksum: ";
const std::string SHOWN_CHECKSUM = "\r\n               Chip checksum: ";
const std::string NO_CHECKSUM = "not known, program memory is code protected";

// What the chip holds, as the simulator keeps it, whatever its protection hides.
ChipContents contents_of(const ChipMemory& memory)
{
    ChipContents chip;
    chip.program = memory.program;
    chip.user_ids = memory.user_ids;
    chip.config = memory.config;
    chip.eeprom = memory.eeprom;
    return chip;
}

std::string crc_text(std::uint32_t crc) { return format("%08X", unsigned(crc)); }
std::string checksum_text(std::uint16_t sum) { return format("%04X", unsigned(sum)); }

class ChipCrcRoundTrip : public ::testing::Test {
protected:
    TempDir dir;
    std::string memory = dir.file("chip.hex");
    std::string log = dir.file("chips.log");

    ProgramResult run(std::vector<std::string> args, std::map<std::string, std::string> env = {})
    {
        env.emplace("VIZEZORO_SIM_MEMORY", memory);
        env.emplace("XDG_STATE_HOME", dir.path());
        args.insert(args.begin(), "-y");
        return run_program({std::move(args), env, ""});
    }
};

TEST_F(ChipCrcRoundTrip, AChipProgrammedFromAFileShowsTheFilesValue)
{
    struct Case {
        const char* name;
        std::string hex;
        std::vector<std::string> options = {};
        // For a protected chip: what the reading operations say in place of the value.
        std::string hidden = "";
        // Whether --verify refuses the chip (its protection hides what the file brings).
        bool verify_refused = false;
    };
    const std::string config = hex_words(0x2007, {0x3FE4});
    const Case cases[] = {
        // Code at the bottom and just below the calibration, a gap in the EEPROM.
        {"gaps", hex_words(0, {0x2805}) + hex_words(4, {0x0009, 0x1683}) +
                     hex_words(0x3F0, {0x3401, 0x3402}) + hex_words(0x3FE, {0x0008}) +
                     hex_words(0x2000, {1, 2, 3, 4}) + config + hex_eeprom(0, {0x12, 0x34}) +
                     hex_eeprom(0x7F, {0x56}) + HEX_END},
        // The run writes user IDs of 0: a chip read back shows them.
        {"no user IDs", hex_words(0, {0x3001, 0x3002}) + config + HEX_END},
        {"one user ID", hex_words(0, {0x3001}) + hex_words(0x2002, {0x0ABC}) + config + HEX_END},
        // The chip keeps its own calibration: the file's word there counts for nothing.
        {"a word for 0x3FF",
         hex_words(0, {0x3001}) + hex_words(0x3FF, {0x3400}) + config + HEX_END},
        {"EEPROM data", hex_words(0x2007, {0x3FFF}) +
                            hex_eeprom(0, std::vector<std::uint8_t>(128, 0x00)) + HEX_END},
        {"--config in place of the file's word",
         hex_words(0, {0x3001}) + hex_words(0x2007, {0x3F64}) + HEX_END,
         {"--config", "0x3FD4"}},
        {"code protection",
         hex_words(0, {0x3001}) + hex_words(0x2007, {0x3F64}) + HEX_END,
         {},
         "not known, program memory is code protected",
         true},
        {"data protection",
         hex_words(0, {0x3001}) + hex_words(0x2007, {0x3EE4}) + HEX_END,
         {},
         "not known, the data EEPROM is read protected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A chip with a calibration of its own (OSCCAL 0x3450, bandgap bits 10).
        dir.write("chip.hex", OWN_CALIBRATION);
        const std::string file = dir.write("file.hex", c.hex);
        std::vector<std::string> args = c.options;
        args.push_back(file);
        // A single chip's production run: its summary shows the value each chip is to give.
        std::vector<std::string> logged = args;
        logged.insert(logged.begin(), {"--log", log});
        ProgramResult r = run(logged);
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string crc = crc_after(r.out, SUMMARY_CRC);
        ASSERT_TRUE(std::regex_match(crc, std::regex("[0-9A-F]{8}"))) << r.out;
        const std::string checksum = crc_after(r.out, SUMMARY_CHECKSUM);
        const ChipMemory chip = read_chip_memory(memory);
        ASSERT_EQ(chip.program[0x3FF], 0x3450);
        EXPECT_EQ(crc_text(*chip_crc32(contents_of(chip))), crc);
        EXPECT_EQ(checksum_text(*chip_checksum(contents_of(chip))), checksum);
        // The data EEPROM's protection hides nothing of the checksum.
        const bool program_hidden = c.hidden == NO_CHECKSUM;
        const std::string chip_checksum = program_hidden ? NO_CHECKSUM : checksum;

        args.insert(args.begin(), "--verify");
        r = run(args);
        EXPECT_EQ(crc_after(r.out, VERIFY_CRC), c.verify_refused   ? ""
                                                : c.hidden.empty() ? crc
                                                                   : c.hidden)
            << r.out;
        EXPECT_EQ(crc_after(r.out, VERIFY_CHECKSUM), c.verify_refused ? "" : chip_checksum)
            << r.out;
        EXPECT_EQ(r.status, c.verify_refused ? 1 : 0) << r.out;
        for (const char* operation : {"--info", "--dump"}) {
            r = run({operation});
            EXPECT_EQ(crc_after(r.out, SHOWN_CRC), c.hidden.empty() ? crc : c.hidden)
                << operation << ": " << r.out;
            EXPECT_EQ(crc_after(r.out, SHOWN_CHECKSUM), chip_checksum)
                << operation << ": " << r.out;
            EXPECT_EQ(r.status, 0) << r.out;
            expect_clean_bench(r);
        }
        if (c.hidden.empty()) {
            // The chip read back into a file: that file's summary gives the value again.
            const std::string copy = dir.file("copy.hex");
            r = run({"--read", copy});
            ASSERT_EQ(r.status, 0) << r.out;
            r = run_program({{"--log", log, copy}, {{"VIZEZORO_SIM_MEMORY", memory}}, "n"});
            EXPECT_EQ(crc_after(r.out, SUMMARY_CRC), crc) << r.out;
            EXPECT_EQ(crc_after(r.out, SUMMARY_CHECKSUM), checksum) << r.out;
        }
    }
}

// The two examples of the vendor's checksum table: a blank chip sums to BE00 whatever its
// calibration; one that holds 25E6 at 0x000 and at 0x3FE, every other word erased, to 89CE,
// in the summary, in the production log and in each reading of the chip.
TEST_F(ChipCrcRoundTrip, TheVendorsExamplesGiveTheVendorsChecksums)
{
    dir.write("chip.hex", OWN_CALIBRATION);
    ProgramResult r = run({"--info"});
    EXPECT_EQ(crc_after(r.out, SHOWN_CHECKSUM), "BE00") << r.out;

    const std::string file =
        dir.write("example.hex", hex_words(0, {0x25E6}) + hex_words(0x3FE, {0x25E6}) +
                                     hex_words(0x2007, {0x3FFF}) + HEX_END);
    r = run({"--log", log, file});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(crc_after(r.out, SUMMARY_CHECKSUM), "89CE") << r.out;
    EXPECT_NE(read_file(log).find(",\"checksum\":\"89CE\","), std::string::npos) << read_file(log);
    r = run({"--verify", file});
    EXPECT_EQ(crc_after(r.out, VERIFY_CHECKSUM), "89CE") << r.out;
    for (const char* operation : {"--info", "--dump"}) {
        r = run({operation});
        EXPECT_EQ(crc_after(r.out, SHOWN_CHECKSUM), "89CE") << operation << ": " << r.out;
    }
}

// --keep-eeprom gives the chip its own EEPROM back, which no file can tell: the summary's
// value leaves the EEPROM out and says so, --verify --keep-eeprom shows the chip's the same
// way, and --info the whole chip's.
TEST_F(ChipCrcRoundTrip, KeepEepromLeavesTheEepromOutOnBothSides)
{
    std::vector<std::uint8_t> settings(128);
    for (std::size_t i = 0; i < settings.size(); ++i) {
        settings[i] = std::uint8_t(i * 37 + 11);
    }
    dir.write("chip.hex", hex_words(0x3FF, {0x3450}) + hex_eeprom(0, settings) + HEX_END);
    const std::string file =
        dir.write("update.hex", hex_words(0, {0x2805, 0x0009}) + hex_words(0x2007, {0x3FE4}) +
                                    hex_eeprom(0, {0xAA}) + HEX_END);
    ProgramResult r = run({"--log", log, "--keep-eeprom", file});
    ASSERT_EQ(r.status, 0) << r.out;
    const ChipContents chip = contents_of(read_chip_memory(memory));
    const std::string without = crc_text(*chip_crc32(chip, CrcScope::without_eeprom));
    const std::string note = " without the data EEPROM (--keep-eeprom)";
    EXPECT_EQ(crc_after(r.out, SUMMARY_CRC), without + note) << r.out;
    // The checksum never covers the EEPROM: it needs no note.
    EXPECT_EQ(crc_after(r.out, SUMMARY_CHECKSUM), checksum_text(*chip_checksum(chip))) << r.out;

    r = run({"--verify", "--keep-eeprom", file});
    EXPECT_EQ(crc_after(r.out, VERIFY_CRC), without + note) << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
    // The kept EEPROM is not read: it is neither compared nor counted.
    EXPECT_EQ(r.out.find("Reading EEPROM"), std::string::npos) << r.out;

    r = run({"--info"});
    EXPECT_EQ(crc_after(r.out, SHOWN_CRC), crc_text(*chip_crc32(chip))) << r.out;
    EXPECT_NE(crc_text(*chip_crc32(chip)), without);
}

} // namespace
