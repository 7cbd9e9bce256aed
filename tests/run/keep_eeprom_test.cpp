// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// --keep-eeprom through the real binary on the simulated programmer: a used chip's data
// EEPROM survives a program run byte for byte, with its calibration; a chip whose EEPROM
// cannot be read is refused before anything is erased; an ending signal waits until the
// bytes are back.
#include "support/chip_memory.h"
#include "support/pty_session.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

// A used chip: its own calibration (OSCCAL 0x3450, bandgap bits 10), an old program, and
// 128 EEPROM bytes of firmware settings, 0x00 and 0xFF among them.
std::vector<std::uint8_t> used_eeprom()
{
    std::vector<std::uint8_t> bytes(128);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = std::uint8_t(i * 37 + 11);
    }
    bytes[5] = 0xFF;
    bytes[127] = 0x00;
    return bytes;
}

std::string used_chip(std::uint16_t config = 0x2FE4)
{
    return hex_words(0, {0x0111, 0x0222}) + hex_words(0x3FF, {0x3450}) +
           hex_words(0x2007, {config}) + hex_eeprom(0, used_eeprom()) + HEX_END;
}

// The new firmware brings EEPROM data of its own, which must not be written.
std::string update()
{
    return hex_words(0, {0x2805, 0x0009}) + hex_words(0x2000, {5, 6, 7, 8}) +
           hex_words(0x2007, {0x3FE4}) + hex_eeprom(0, {0xAA, 0xBB}) + HEX_END;
}

// The kept bytes' file, as the record's line names it.
std::smatch saved_file(const std::string& record)
{
    static const std::regex name(" eeprom=(eeprom-[0-9]{8}T[0-9]{6}Z-[0-9]+\\.hex) op=program ");
    std::smatch match;
    std::regex_search(record, match, name);
    return match;
}
// The match points into the text it was found in: a temporary would leave it dangling.
std::smatch saved_file(const std::string&&) = delete;

class KeepEeprom : public ::testing::Test {
protected:
    TempDir dir;
    std::string memory = dir.write("chip.hex", used_chip());
    std::string file = dir.write("update.hex", update());
    std::map<std::string, std::string> env{{"VIZEZORO_SIM_MEMORY", memory},
                                           {"XDG_STATE_HOME", dir.path()}};
};

TEST_F(KeepEeprom, KeepsAUsedChipsBytesAndCalibration)
{
    const ProgramResult r = run_program({{"-y", "--keep-eeprom", file}, env, ""});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err.find("violation:"), std::string::npos) << r.err;
    // The summary says so; the bytes are read before the erase and written back after the
    // program, each verified.
    EXPECT_NE(r.out.find("           Data EEPROM bytes: kept, the chip's own (the file's 2 are "
                         "not written)\r\n"),
              std::string::npos)
        << r.out;
    const std::size_t read = r.out.find("\rReading EEPROM data byte 128 of 128... Done\r\n");
    const std::size_t erase = r.out.find("Bulk erasing chip... Done\r\n");
    const std::size_t program = r.out.find("\rBurning program word 2 of 2... Done\r\n");
    const std::size_t back = r.out.find("\rBurning EEPROM data byte 128 of 128... Done\r\n");
    EXPECT_LT(read, erase) << r.out;
    EXPECT_LT(program, back) << r.out;
    EXPECT_NE(back, std::string::npos) << r.out;

    const ChipMemory chip = read_chip_memory(memory);
    const std::vector<std::uint8_t> kept(chip.eeprom.begin(), chip.eeprom.end());
    EXPECT_EQ(kept, used_eeprom());
    EXPECT_EQ(chip.program[0], 0x2805);
    EXPECT_EQ(chip.program[1], 0x0009);
    EXPECT_EQ(chip.program[2], 0x3FFF);
    EXPECT_EQ(chip.program[0x3FF], 0x3450);
    EXPECT_EQ(chip.config, 0x21E4); // bits 9 to 11 read 0
    EXPECT_EQ(chip.user_ids, (std::array<std::uint16_t, 4>{5, 6, 7, 8}));

    // The bytes as read are in a file of the record's folder, which the record's line and
    // the summary name.
    const std::string record = read_file(dir.file("vizezoro/calibration.log"));
    const std::smatch saved = saved_file(record);
    ASSERT_FALSE(saved.empty()) << record;
    EXPECT_NE(r.out.find("The chip's data EEPROM is read before the erase and saved in " +
                         dir.file("vizezoro/" + saved[1].str()) + ".\r\n"),
              std::string::npos)
        << r.out;
    const ChipMemory kept_file = read_chip_memory(dir.file("vizezoro/" + saved[1].str()));
    EXPECT_EQ(std::vector<std::uint8_t>(kept_file.eeprom.begin(), kept_file.eeprom.end()),
              used_eeprom());
    EXPECT_EQ(read_file(dir.file("vizezoro/" + saved[1].str())).find(":02400E"), std::string::npos)
        << "the saved file holds the EEPROM alone";
}

// After the erase, whatever fails (a program word, the OSCCAL word, a user ID, the
// configuration word) the kept bytes go back before the programmer goes off, and the command
// the line gives keeps them again.
TEST_F(KeepEeprom, AFailureAfterTheEraseGivesTheBytesBack)
{
    struct Case {
        const char* fault;
        const char* location;
    };
    const Case cases[] = {
        {"program@0x001", "program word 0x001"},
        {"program@0x3FF", "the OSCCAL word (0x3FF)"},
        {"program@0x2002", "user ID 2 (0x2002)"},
        {"program@0x2007", "the configuration word (0x2007)"},
    };
    for (const Case& c : cases) {
        dir.write("chip.hex", used_chip());
        std::map<std::string, std::string> faulty = env;
        faulty["VIZEZORO_SIM_FAULT"] = c.fault;
        const ProgramResult r = run_program({{"-y", "--keep-eeprom", file}, faulty, ""});
        EXPECT_EQ(r.status, 1) << c.fault;
        expect_clean_bench(r);
        const std::string line = r.out.substr(r.out.rfind("Failed at "));
        EXPECT_TRUE(line.starts_with(std::string("Failed at ") + c.location + ". ")) << line;
        EXPECT_NE(line.find("its own data EEPROM"), std::string::npos) << line;
        EXPECT_TRUE(line.ends_with(" --keep-eeprom " + file + "\r\n")) << line;
        const ChipMemory chip = read_chip_memory(memory);
        EXPECT_EQ(std::vector<std::uint8_t>(chip.eeprom.begin(), chip.eeprom.end()), used_eeprom())
            << c.fault;
    }
}

// An EEPROM cell that refuses: the bytes before it are back, and the line names the file
// that holds them all and the command that writes them back from it.
TEST_F(KeepEeprom, ACellThatRefusesLeavesTheSavedFileAndTheCommand)
{
    std::map<std::string, std::string> faulty = env;
    faulty["VIZEZORO_SIM_FAULT"] = "eeprom@0x06";
    const ProgramResult r = run_program({{"-y", "--keep-eeprom", file}, faulty, ""});
    EXPECT_EQ(r.status, 1);
    expect_clean_bench(r);
    // The match points into the record's text, which must outlive it.
    const std::string record = read_file(dir.file("vizezoro/calibration.log"));
    const std::smatch saved = saved_file(record);
    ASSERT_FALSE(saved.empty());
    const std::string saved_path = dir.file("vizezoro/" + saved[1].str());
    EXPECT_TRUE(r.out.ends_with(
        "\r\nData Failed! Wrote " + format("%02X", used_eeprom()[6]) +
        ", Verified as FF!\r\nFailed at EEPROM byte 0x06. The chip holds its calibration, its "
        "data EEPROM up to byte 0x05 and part of " +
        file + "; its data EEPROM from byte 0x06 on is lost; the bytes as they were are saved in " +
        saved_path + "; program it again to give them back: vizezoro --eeprom-from " + saved_path +
        " " + file + "\r\n"))
        << r.out;
    const ChipMemory chip = read_chip_memory(memory);
    const std::vector<std::uint8_t> bytes = used_eeprom();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 6, chip.eeprom.begin()));
    // Byte 5 is 0xFF, as an erased cell reads: the one that refuses is byte 6.
    EXPECT_EQ(chip.eeprom[6], 0xFF);

    // The command, the cell working again: every byte back.
    const ProgramResult again = run_program({{"-y", "--eeprom-from", saved_path, file}, env, ""});
    EXPECT_EQ(again.status, 0) << again.out;
    const ChipMemory after = read_chip_memory(memory);
    EXPECT_EQ(std::vector<std::uint8_t>(after.eeprom.begin(), after.eeprom.end()), bytes);
    EXPECT_NE(again.out.find("           Data EEPROM bytes: 128 from " + saved_path +
                             " (the file's 2 are not written)\r\n"),
              std::string::npos)
        << again.out;
}

// A chip programmed with --keep-eeprom verifies with it: everything but the EEPROM.
TEST_F(KeepEeprom, VerifiesAChipProgrammedWithIt)
{
    ASSERT_EQ(run_program({{"-y", "--keep-eeprom", file}, env, ""}).status, 0);
    ProgramResult r = run_program({{"-y", "--verify", file}, env, ""});
    EXPECT_EQ(r.status, 1) << "the file's EEPROM bytes are not on the chip";
    r = run_program({{"-y", "--verify", "--keep-eeprom", file}, env, ""});
    EXPECT_TRUE(
        r.out.ends_with("Chip matches " + file +
                        ", its data EEPROM aside (--keep-eeprom keeps the chip's own).\r\n"))
        << r.out;
    EXPECT_EQ(r.status, 0);
}

// CPD on: the EEPROM reads as zeros, and writing zeros back would lose it. Refused before
// the erase and the record; the chip keeps every cell.
TEST_F(KeepEeprom, RefusesAChipWhoseEepromIsProtected)
{
    dir.write("chip.hex", used_chip(0x2EE4));
    const ChipMemory before = read_chip_memory(memory);
    const ProgramResult r = run_program({{"-y", "--keep-eeprom", file}, env, ""});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(
        "Reading bandgap from chip... Done. Bandgap = 0x2\r\n"
        "The chip's data EEPROM is read protected (CPD): it reads as zeros, so --keep-eeprom "
        "cannot keep it. Nothing has been erased or written.\r\n"))
        << r.out;
    EXPECT_NE(r.err.find("supplies off"), std::string::npos) << r.err;
    expect_same_chip(read_chip_memory(memory), before);
    EXPECT_FALSE(std::filesystem::exists(dir.file("vizezoro/calibration.log")));
}

// The bytes cannot be saved before the erase (here the record's folder is a file): without
// that copy a power cut would lose them, so the run stops there, the chip whole.
TEST_F(KeepEeprom, BytesThatCannotBeSavedStopTheRunBeforeTheErase)
{
    dir.write("vizezoro", "");
    const ChipMemory before = read_chip_memory(memory);
    const ProgramResult r = run_program({{"-y", "--keep-eeprom", file}, env, ""});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("Reading EEPROM data byte 128 of 128... Done\r\nThe chip's data "
                                "EEPROM cannot be saved before the erase (" +
                                dir.file("vizezoro") +
                                ": Not a directory), so --keep-eeprom cannot keep it. Nothing has "
                                "been erased or written.\r\n"))
        << r.out;
    expect_clean_bench(r);
    expect_same_chip(read_chip_memory(memory), before);
}

// Ctrl-C as the erase begins: the run goes on through the program until the kept bytes are
// back and verified, then ends as on any signal. Real time, on a terminal.
TEST_F(KeepEeprom, AnInterruptWaitsUntilTheBytesAreBack)
{
    std::map<std::string, std::string> realtime = env;
    realtime["VIZEZORO_SIM_REALTIME"] = "1";
    const std::string errors = dir.file("stderr");
    PtySession pty({"--yes", "--fast", "--keep-eeprom", file}, realtime, errors);
    ASSERT_TRUE(pty.wait_for("Bulk erasing chip... ")) << pty.screen();
    pty.signal(SIGINT);
    EXPECT_EQ(pty.finish(), 1);
    // The line after "Aborting" says what the chip holds: the ending came after the erase, and
    // the run went on until everything the file asks for was written and verified.
    EXPECT_TRUE(pty.screen().ends_with("Burning EEPROM data byte 128 of 128... Done\r\r\n\r\r\n"
                                       "Aborting\r\r\nThe chip holds its calibration, its own "
                                       "data EEPROM and everything else of " +
                                       file + ", verified.\r\r\n"))
        << pty.screen();
    EXPECT_EQ(read_file(errors).find("violation:"), std::string::npos) << read_file(errors);
    const ChipMemory chip = read_chip_memory(memory);
    EXPECT_EQ(std::vector<std::uint8_t>(chip.eeprom.begin(), chip.eeprom.end()), used_eeprom());
    EXPECT_EQ(chip.program[0x3FF], 0x3450);
}

} // namespace
