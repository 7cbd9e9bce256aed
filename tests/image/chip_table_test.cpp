// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The chips of the table through the real binary on the simulated programmer: each one
// identified, programmed, read, verified, blank-checked and erased with its calibration
// kept; a chip of no known type and a chip other than --chip names left untouched; the list.
#include "support/chip_memory.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

const std::string PROGRAM = hex_words(0, {0x2805, 0x0000, 0x0BAD}) + hex_words(0x2000, {1, 2}) +
                            hex_words(0x2007, {0x01E4}) + hex_eeprom(0, {0x12, 0xFE}) + HEX_END;

class ChipFamily : public ::testing::Test {
protected:
    TempDir dir;
    std::string memory = dir.file("chip.hex");

    ProgramResult run(const std::string& chip, std::vector<std::string> args)
    {
        args.insert(args.begin(), "-y");
        return run_program({std::move(args),
                            {{"VIZEZORO_SIM_CHIP", chip},
                             {"VIZEZORO_SIM_MEMORY", memory},
                             {"XDG_STATE_HOME", dir.path()}},
                            ""});
    }
};

TEST_F(ChipFamily, EveryChipOfTheTableGoesThroughEveryOperation)
{
    struct Case {
        const char* sim_chip;
        const char* named; // as --chip gives it
        std::string identified;
    };
    const Case cases[] = {
        {"12F629", "PIC12F629", "a PICF12F629 ID: 0F82"},
        {"12F675", "12f675", "a PICF12F675 ID: 0FC4"},
        {"16F630", "16F630", "a PIC16F630 ID: 10C7"},
        {"16F676", "pic16f676", "a PIC16F676 ID: 10E3"},
    };
    const std::string image = dir.write("program.hex", PROGRAM);
    const std::string copy = dir.file("copy.hex");
    for (const Case& c : cases) {
        dir.write("chip.hex", OWN_CALIBRATION);
        const std::string identification = "\rChip appears to be " + c.identified + "\r\n";
        struct Step {
            std::vector<std::string> args;
            std::string ending;
            int status;
        };
        const Step steps[] = {
            {{"--chip", c.named, image}, "Programming Successful.\r\n", 0},
            {{"--read", copy}, "Chip read into " + copy + ".\r\n", 0},
            {{"--verify", image, "-p", c.named}, "Chip matches " + image + ".\r\n", 0},
            {{"--blank-check"}, "Chip is not blank: 10 locations are not blank.\r\n", 1},
            {{"--erase", "--chip", c.named}, "Erase Successful.\r\n", 0},
            {{"--blank-check"}, "Chip is blank.\r\n", 0},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(c.sim_chip);
            const ProgramResult r = run(c.sim_chip, step.args);
            EXPECT_NE(r.out.find(identification), std::string::npos) << c.sim_chip << r.out;
            EXPECT_TRUE(r.out.ends_with(step.ending)) << c.sim_chip << ": " << r.out;
            EXPECT_EQ(r.status, step.status) << c.sim_chip << " " << step.args[0];
            expect_clean_bench(r);
            if (step.args[0] == "--read") {
                const ChipMemory read = read_chip_memory(copy);
                EXPECT_EQ(read.program[2], 0x0BAD) << c.sim_chip;
                EXPECT_EQ(read.eeprom[1], 0xFE) << c.sim_chip;
            }
        }
        const ChipMemory chip = read_chip_memory(memory);
        EXPECT_EQ(chip.program[0x3FF], 0x3450) << c.sim_chip;
        EXPECT_EQ(chip.config & 0x31FFu, 0x21FFu) << c.sim_chip;
    }
}

// Nothing is erased or written: the identification line, one line that says why, status 1,
// and the chip as it was. A read of a chip of no known type does no harm and goes on; a chip
// other than the one named is refused by every operation.
// The low five bits of the device ID are the silicon's revision, all of them: a revision of
// 0x10 or more is the same chip, identified, named and programmed as the first one.
TEST_F(ChipFamily, EveryRevisionIsTheSameChip)
{
    struct Case {
        const char* device_word;
        const char* named;
        std::string identified;
    };
    const Case cases[] = {
        {"0x0F92", "12F629", "a PICF12F629 ID: 0F92"},
        {"0x0FDF", "12F675", "a PICF12F675 ID: 0FDF"},
        {"0x10D5", "16F630", "a PIC16F630 ID: 10D5"},
        {"0x10FF", "16F676", "a PIC16F676 ID: 10FF"},
    };
    const std::string image = dir.write("program.hex", PROGRAM);
    for (const Case& c : cases) {
        dir.write("chip.hex", OWN_CALIBRATION);
        const ProgramResult r = run(c.device_word, {"--chip", c.named, image});
        EXPECT_NE(r.out.find("\rChip appears to be " + c.identified + "\r\n"), std::string::npos)
            << c.device_word << r.out;
        EXPECT_TRUE(r.out.ends_with("Programming Successful.\r\n")) << c.device_word << r.out;
        EXPECT_EQ(r.status, 0) << c.device_word;
        expect_clean_bench(r);
        EXPECT_EQ(read_chip_memory(memory).program[2], 0x0BAD) << c.device_word;
    }
}

TEST_F(ChipFamily, AnUnknownChipOrAnotherThanNamedStopsBeforeTheErase)
{
    const std::string image = dir.write("program.hex", PROGRAM);
    const std::string unknown = "The device ID 1234 is of no chip this programmer knows "
                                "(PIC12F629, PIC12F675, PIC16F630, PIC16F676). Nothing was "
                                "erased or written.\r\n";
    const std::string twelve_in_sixteen_socket =
        "\rChip appears to be a PICF12F629 ID: 0F82\r\nThe chip in the socket is a PIC12F629, "
        "not the PIC16F630 that --chip names. Nothing was written.\r\n";
    struct Case {
        const char* chip;
        std::vector<std::string> args;
        std::string ending;
    };
    const Case cases[] = {
        {"0x1234", {image}, "\rChip appears to be an unknown type ID: 1234\r\n" + unknown},
        {"0x1234", {"--erase"}, "\rChip appears to be an unknown type ID: 1234\r\n" + unknown},
        {"12F629", {"--chip", "16F630", image}, twelve_in_sixteen_socket},
        {"12F629", {"--erase", "--chip", "PIC16F630"}, twelve_in_sixteen_socket},
        {"12F629", {"--info", "--chip", "16f630"}, twelve_in_sixteen_socket},
        {"0x1234",
         {"--read", dir.file("copy.hex"), "--chip", "12F675"},
         "\rChip appears to be an unknown type ID: 1234\r\nThe chip in the socket is of an "
         "unknown type (ID 1234), not the PIC12F675 that --chip names. Nothing was written.\r\n"},
    };
    for (const Case& c : cases) {
        dir.write("chip.hex", OWN_CALIBRATION);
        ASSERT_EQ(run(c.chip, {"--info"}).status, 0); // the file in the simulator's own layout
        const std::string before = read_file(memory);
        SCOPED_TRACE(c.args[0]);
        const ProgramResult r = run(c.chip, c.args);
        EXPECT_TRUE(r.out.ends_with(c.ending)) << c.args[0] << ": " << r.out;
        EXPECT_EQ(r.status, 1) << c.args[0];
        expect_clean_bench(r);
        EXPECT_EQ(read_file(memory), before) << c.args[0];
    }
    // What the --info run above showed of the chip of no known type.
    const ProgramResult info = run("0x1234", {"--info"});
    EXPECT_NE(info.out.find("\rChip appears to be an unknown type ID: 1234\r\nReading OSCCAL"),
              std::string::npos)
        << info.out;
}

TEST(ChipTable, ListChipsAndNamesThatAreNoChip)
{
    // No port is opened: the variable would refuse one.
    const ProgramResult list = run_program({{"--list-chips"}, {{"VIZEZORO_PORT", "nowhere"}}, ""});
    EXPECT_EQ(list.out,
              "PIC12F629  device ID 0F80, 1024 program words, 128 EEPROM bytes, 8 pins\n"
              "PIC12F675  device ID 0FC0, 1024 program words, 128 EEPROM bytes, 8 pins\n"
              "PIC16F630  device ID 10C0, 1024 program words, 128 EEPROM bytes, 14 pins\n"
              "PIC16F676  device ID 10E0, 1024 program words, 128 EEPROM bytes, 14 pins\n");
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.err, "");

    for (const char* name : {"16F84", "PIC", "", "PIC12F6290"}) {
        const ProgramResult r =
            run_program({{"--erase", "--chip", name}, {{"VIZEZORO_PORT", "nowhere"}}, ""});
        EXPECT_EQ(r.err, "vizezoro: --chip '" + std::string(name) +
                             "': not a chip this programmer knows; use one of PIC12F629, "
                             "PIC12F675, PIC16F630, PIC16F676\nTry 'vizezoro --help'.\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
