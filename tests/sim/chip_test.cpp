// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The simulated chip used correctly, through the real link layer: what it answers and what
// it ends up holding.
#include "link/power.h"
#include "link/serial_protocol.h"
#include "os/timing.h"
#include "support/chip_memory.h"
#include "support/sim_helpers.h"

#include <filesystem>

namespace {

class SimChip : public SimBenchTest {};

std::uint16_t read_device_id()
{
    load_configuration(0x3FFF);
    increment(6);
    return read_program();
}

TEST_F(SimChip, AnswersWithTheDeviceIdOfItsKind)
{
    struct Case {
        SimChipKind kind;
        std::uint16_t other_id;
        std::uint16_t read;
        bool programming;
    };
    const Case cases[] = {
        {SimChipKind::pic12f629, 0, 0x0F82, true},  {SimChipKind::pic12f675, 0, 0x0FC4, true},
        {SimChipKind::pic16f630, 0, 0x10C7, true},  {SimChipKind::pic16f676, 0, 0x10E3, true},
        {SimChipKind::other, 0x1234, 0x1234, true}, {SimChipKind::none, 0, 0x3FFF, false},
        {SimChipKind::stuck_low, 0, 0x0000, false},
    };
    for (const Case& c : cases) {
        SimOptions options;
        options.chip = c.kind;
        options.other_device_id = c.other_id;
        start(options);
        enter_programming();
        EXPECT_EQ(sim->in_programming_mode(), c.programming) << c.read;
        EXPECT_EQ(read_device_id(), c.read);
        EXPECT_EQ(sim->violation_count(), 0u);
    }
}

TEST_F(SimChip, WritesAndReadsBackEveryKindOfCell)
{
    enter_programming();
    increment(3);
    write_program(0x1234);
    EXPECT_EQ(read_program(), 0x1234);
    // Flash only loses bits: a second write ANDs into the first.
    write_program(0x3F0F);
    EXPECT_EQ(read_program(), 0x1204);
    // The EEPROM byte at the same counter is replaced, not ANDed.
    write_eeprom(0x0F);
    write_eeprom(0xF0);
    EXPECT_EQ(read_eeprom(), 0xF0);

    load_configuration(0x3FFF);
    increment(1);
    write_program(0x0AB5); // user ID 1
    EXPECT_EQ(read_program(), 0x0AB5);
    increment(3);
    write_program(0x0000); // 0x2004 holds nothing
    EXPECT_EQ(read_program(), 0x3FFF);
    increment(3);
    write_program(0x3FF4); // configuration word, bandgap bits 01 kept by the AND
    EXPECT_EQ(read_program(), 0x11F4) << "bits 9-11 read 0";

    EXPECT_EQ(sim->program_word(3), 0x1204);
    EXPECT_EQ(sim->eeprom_byte(3), 0xF0);
    EXPECT_EQ(sim->user_id(1), 0x0AB5);
    EXPECT_EQ(sim->configuration_word(), 0x1FF4);
    EXPECT_EQ(sim->user_id(0), 0x3FFF);
    EXPECT_EQ(sim->program_word(2), 0x3FFF);
    EXPECT_EQ(sim->eeprom_byte(2), 0xFF);
    EXPECT_EQ(sim->violation_count(), 0u);
}

// The counter moves only by Load Configuration and Increment Address; program memory is
// reached with its low 10 bits, the EEPROM with its low 7, and each space wraps within
// itself.
TEST_F(SimChip, AddressCounterReachesAndWrapsAsTheChipDoes)
{
    enum Read { program, configuration, eeprom };
    struct Case {
        Read read;
        unsigned increments;
        std::uint16_t value;
    };
    const Case cases[] = {
        {program, 1023, 0x3440},         // OSCCAL, factory value
        {program, 1024, 0x0ABC},         // 0x400 aliases word 0
        {program, 0x2000, 0x0ABC},       // 0x1FFF wraps to 0, not into configuration space
        {configuration, 0, 0x0111},      // user ID 0
        {configuration, 4, 0x3FFF},      // 0x2004
        {configuration, 7, 0x11FF},      // configuration word, factory
        {configuration, 0x2000, 0x0111}, // 0x3FFF wraps to 0x2000
        {eeprom, 127, 0x5A},             // the last EEPROM byte
        {eeprom, 128, 0xA5},             // 0x80 aliases byte 0
    };
    enter_programming();
    write_program(0x0ABC);
    write_eeprom(0xA5);
    increment(127);
    write_eeprom(0x5A);
    load_configuration(0x0111);
    send_command(CMD_BEGIN_PROGRAMMING);
    pause_ms(20);
    for (const Case& c : cases) {
        enter_programming();
        if (c.read == configuration) {
            load_configuration(0x3FFF);
        }
        increment(c.increments);
        EXPECT_EQ(c.read == eeprom ? read_eeprom() : read_program(), c.value)
            << c.read << " " << c.increments;
    }
    EXPECT_EQ(sim->violation_count(), 0u);
}

TEST_F(SimChip, BulkErasesSetEverythingToOnes)
{
    for (bool in_configuration_space : {false, true}) {
        start(SimOptions{});
        enter_programming();
        write_program(0x0000);
        write_eeprom(0x00);
        load_configuration(0x0000);
        send_command(CMD_BEGIN_PROGRAMMING);
        pause_ms(20);
        increment(7);
        write_program(0x0000);
        ASSERT_EQ(sim->configuration_word(), 0x0000);

        enter_programming();
        if (in_configuration_space) {
            load_configuration(0x3FFF);
        }
        send_command(CMD_BULK_ERASE_PROGRAM);
        pause_ms(250);
        send_command(CMD_BULK_ERASE_DATA);
        pause_ms(250);

        EXPECT_EQ(sim->program_word(0), 0x3FFF);
        EXPECT_EQ(sim->program_word(0x3FF), 0x3FFF) << "OSCCAL erased too";
        EXPECT_EQ(sim->configuration_word(), 0x3FFF) << "bandgap bits erased too";
        EXPECT_EQ(sim->user_id(0), in_configuration_space ? 0x3FFF : 0x0000);
        EXPECT_EQ(sim->eeprom_byte(0), 0xFF);
        EXPECT_EQ(sim->violation_count(), 0u);
    }
}

TEST_F(SimChip, FaultCellsRefuseWritesButNotTheErase)
{
    const std::string memory = dir.write("chip.hex", hex_words(0, {0x1111, 0x1111}) +
                                                         hex_eeprom(0, {0x55, 0x55}) + HEX_END);
    SimOptions options;
    options.memory_path = memory;
    options.faults = {{SimSpace::program, 0x001},
                      {SimSpace::eeprom, 0x01},
                      {SimSpace::program, 0x2000},
                      {SimSpace::program, 0x2007}};
    start(options);
    enter_programming();
    write_program(0x0000);
    write_eeprom(0x00);
    increment(1);
    write_program(0x0000);
    EXPECT_EQ(read_program(), 0x1111);
    write_eeprom(0x00);
    EXPECT_EQ(read_eeprom(), 0x55);
    load_configuration(0x0000);
    send_command(CMD_BEGIN_PROGRAMMING);
    pause_ms(20);
    EXPECT_EQ(read_program(), 0x3FFF);
    increment(7);
    write_program(0x0000);
    EXPECT_EQ(read_program(), 0x11FF);

    EXPECT_EQ(sim->program_word(0), 0x0000);
    EXPECT_EQ(sim->eeprom_byte(0), 0x00);

    send_command(CMD_BULK_ERASE_PROGRAM);
    pause_ms(250);
    send_command(CMD_BULK_ERASE_DATA);
    pause_ms(250);
    EXPECT_EQ(sim->program_word(1), 0x3FFF);
    EXPECT_EQ(sim->eeprom_byte(1), 0xFF);
    EXPECT_EQ(sim->violation_count(), 0u);
}

// CP and CPD take hold at the next entry into programming mode, and a bulk erase followed
// by a new entry lifts them.
TEST_F(SimChip, ProtectionIsLatchedAtEntry)
{
    enter_programming();
    write_program(0x0123);
    increment(7);
    write_eeprom(0x45); // EEPROM byte 7: the low 7 bits of the counter
    load_configuration(0x3FFF);
    increment(7);
    write_program(0x3E7F); // CP (bit 7) and CPD (bit 8) on
    EXPECT_EQ(read_eeprom(), 0x45) << "the cycle that set CPD still reads the EEPROM";

    enter_programming();
    EXPECT_EQ(read_program(), 0x0000) << "CP latched";
    increment(7);
    EXPECT_EQ(read_eeprom(), 0x00) << "CPD latched";
    increment(1);
    write_program(0x0000);
    write_eeprom(0x00);
    EXPECT_EQ(sim->program_word(8), 0x3FFF) << "writes refused while CP is latched";
    EXPECT_EQ(sim->eeprom_byte(8), 0xFF);

    send_command(CMD_BULK_ERASE_PROGRAM);
    pause_ms(250);
    send_command(CMD_BULK_ERASE_DATA);
    pause_ms(250);
    EXPECT_EQ(read_program(), 0x0000) << "still latched until the next entry";
    enter_programming();
    EXPECT_EQ(read_program(), 0x3FFF);
    EXPECT_EQ(read_eeprom(), 0xFF);
    EXPECT_EQ(sim->violation_count(), 0u);
}

TEST_F(SimChip, MemoryFileKeepsTheChipFromOneRunToTheNext)
{
    const std::string memory = dir.file("chip.hex");
    SimOptions options;
    options.memory_path = memory;
    start(options);
    enter_programming();
    write_program(0x2805);
    write_eeprom(0xA5);
    load_configuration(0x0042);
    send_command(CMD_BEGIN_PROGRAMMING);
    pause_ms(20);
    increment(1);
    send_command(CMD_LOAD_PROGRAM_DATA);
    send_data(0x0043);
    // Each write that has completed is in the file already, as a real chip would hold it
    // after a kill; the one still loaded is not.
    const ChipMemory meanwhile = read_chip_memory(memory);
    EXPECT_EQ(meanwhile.program[0], 0x2805);
    EXPECT_EQ(meanwhile.eeprom[0], 0xA5);
    EXPECT_EQ(meanwhile.user_ids, (std::array<std::uint16_t, 4>{0x0042, 0x3FFF, 0x3FFF, 0x3FFF}));
    // The process ends with this write still running: the chip keeps its supply and
    // finishes it on its own.
    send_command(CMD_BEGIN_PROGRAMMING);
    sim->finish();

    const ChipMemory saved = read_chip_memory(memory);
    ChipMemory want = factory_chip();
    want.program[0] = 0x2805;
    want.user_ids[0] = 0x0042;
    want.user_ids[1] = 0x0043;
    want.eeprom[0] = 0xA5;
    expect_same_chip(saved, want);

    start(options);
    enter_programming();
    EXPECT_EQ(read_program(), 0x2805);
    EXPECT_EQ(read_eeprom(), 0xA5);
    increment(1023);
    EXPECT_EQ(read_program(), 0x3440);
    load_configuration(0x3FFF);
    EXPECT_EQ(read_program(), 0x0042);
}

TEST_F(SimChip, BadMemoryFilesAreRefusedAndLeftAlone)
{
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    const std::string good = hex_words(0, {0x1234});
    std::string bad_checksum = good;
    bad_checksum[bad_checksum.size() - 2] ^= 1;
    const Case cases[] = {
        {"end_only", HEX_END, nullptr},
        {"checksum", bad_checksum + HEX_END, "line 1: checksum 0x"},
        {"no_end", good, "no end record"},
        {"not_hex", good + ":0000000G01\n" + HEX_END, "line 2: "},
        {"no_colon", good + "00000001FF\n", "line 2: "},
    };
    for (const Case& c : cases) {
        const std::string memory = dir.write("chip.hex", c.text);
        SimOptions options;
        options.memory_path = memory;
        options.diagnostics_fd = diagnostics_fd;
        SimulatedProgrammer programmer(options);
        if (c.error == nullptr) {
            EXPECT_EQ(programmer.error(), "") << c.name;
            continue;
        }
        EXPECT_NE(programmer.error().find("VIZEZORO_SIM_MEMORY file " + memory), std::string::npos)
            << programmer.error();
        EXPECT_NE(programmer.error().find(c.error), std::string::npos) << programmer.error();
        programmer.finish();
        EXPECT_EQ(read_file(memory), c.text) << "a file that was not read is not overwritten";
    }

    SimOptions options;
    options.memory_path = dir.path(); // a directory cannot be read as a file
    EXPECT_NE(SimulatedProgrammer(options).error().find("cannot read"), std::string::npos);
}

// No chip, or a dead one, holds nothing: its memory file stays as it was.
TEST_F(SimChip, AnEmptySocketOrADeadChipLeavesTheMemoryFileAlone)
{
    for (SimChipKind kind : {SimChipKind::none, SimChipKind::stuck_low}) {
        const std::string text = "not a hex file\n";
        const std::string memory = dir.write("chip.hex", text);
        SimOptions options;
        options.chip = kind;
        options.memory_path = memory;
        start(options);
        enter_programming();
        write_program(0x0000);
        sim->finish();
        EXPECT_EQ(read_file(memory), text);
    }
}

} // namespace
