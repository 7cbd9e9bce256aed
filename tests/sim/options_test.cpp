// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The simulator's environment variables, and how the opener uses them and leaves.
#include "link/port_lines.h"
#include "link/power.h"
#include "link/serial_protocol.h"
#include "os/process.h"
#include "os/timing.h"
#include "sim/simulator.h"
#include "support/chip_memory.h"
#include "support/run_program.h"
#include "support/sim_helpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

const char* const VARIABLES[] = {
    "VIZEZORO_SIM_CHIP",  "VIZEZORO_SIM_BOARD", "VIZEZORO_SIM_MEMORY",  "VIZEZORO_SIM_SOCKET",
    "VIZEZORO_SIM_FAULT", "VIZEZORO_SIM_TRACE", "VIZEZORO_SIM_REALTIME"};

class SimOptionsFromEnvironment : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        for (const char* name : VARIABLES) {
            unsetenv(name);
        }
    }
};

TEST_F(SimOptionsFromEnvironment, UnsetOrEmptyMeansTheDefaults)
{
    for (bool empty : {false, true}) {
        if (empty) {
            for (const char* name : VARIABLES) {
                setenv(name, "", 1);
            }
        }
        SimOptions options;
        std::string error;
        ASSERT_TRUE(parse_sim_options_from_environment(options, error)) << error;
        EXPECT_EQ(options.chip, SimChipKind::pic12f629);
        EXPECT_EQ(options.memory_path, "");
        EXPECT_TRUE(options.faults.empty());
        EXPECT_EQ(options.trace_path, "");
        EXPECT_FALSE(options.realtime);
    }
}

TEST_F(SimOptionsFromEnvironment, ReadsEveryVariable)
{
    struct Case {
        const char* chip;
        SimChipKind kind;
        std::uint16_t id;
    };
    const Case chips[] = {
        {"12F629", SimChipKind::pic12f629, 0},  {"12f675", SimChipKind::pic12f675, 0},
        {"16F630", SimChipKind::pic16f630, 0},  {"16f676", SimChipKind::pic16f676, 0},
        {"none", SimChipKind::none, 0},         {"stuck-low", SimChipKind::stuck_low, 0},
        {"0x1234", SimChipKind::other, 0x1234}, {"0X3fff", SimChipKind::other, 0x3FFF}};
    for (const Case& c : chips) {
        setenv("VIZEZORO_SIM_CHIP", c.chip, 1);
        SimOptions options;
        std::string error;
        ASSERT_TRUE(parse_sim_options_from_environment(options, error)) << c.chip << error;
        EXPECT_EQ(options.chip, c.kind) << c.chip;
        if (c.kind == SimChipKind::other) {
            EXPECT_EQ(options.other_device_id, c.id) << c.chip;
        }
    }

    setenv("VIZEZORO_SIM_BOARD", "no-pull-up, vpp-dead", 1);
    setenv("VIZEZORO_SIM_MEMORY", "/tmp/chip.hex", 1);
    setenv("VIZEZORO_SIM_FAULT", "program@0x010, program@0x2007,eeprom@3", 1);
    setenv("VIZEZORO_SIM_TRACE", "/tmp/pins.vcd", 1);
    setenv("VIZEZORO_SIM_REALTIME", "1", 1);
    SimOptions options;
    std::string error;
    ASSERT_TRUE(parse_sim_options_from_environment(options, error)) << error;
    EXPECT_EQ(options.memory_path, "/tmp/chip.hex");
    EXPECT_EQ(options.trace_path, "/tmp/pins.vcd");
    EXPECT_TRUE(options.realtime);
    EXPECT_TRUE(options.board.no_pull_up);
    EXPECT_TRUE(options.board.vpp_dead);
    EXPECT_FALSE(options.board.vdd_dead || options.board.data_in_open ||
                 options.board.data_in_stuck_low || options.board.data_out_open);
    ASSERT_EQ(options.faults.size(), 3u);
    EXPECT_EQ(options.faults[0].space, SimSpace::program);
    EXPECT_EQ(options.faults[0].address, 0x010);
    EXPECT_EQ(options.faults[1].space, SimSpace::program);
    EXPECT_EQ(options.faults[1].address, 0x2007);
    EXPECT_EQ(options.faults[2].space, SimSpace::eeprom);
    EXPECT_EQ(options.faults[2].address, 3);
}

TEST_F(SimOptionsFromEnvironment, BadValuesNameTheVariableTheValueAndWhatIsAccepted)
{
    struct Case {
        const char* variable;
        const char* value;
        const char* accepted; // part of the hint
    };
    const Case cases[] = {
        {"VIZEZORO_SIM_CHIP", "16F84", "12F629, 12F675, 16F630, 16F676, none"},
        {"VIZEZORO_SIM_BOARD", "vpp-dead,", "data-in-open, data-in-stuck-low"},
        {"VIZEZORO_SIM_BOARD", "pull-up", "no-pull-up, vpp-dead or vdd-dead"},
        {"VIZEZORO_SIM_CHIP", "0x4000", "device-ID word"},
        {"VIZEZORO_SIM_CHIP", "1234", "device-ID word"},
        {"VIZEZORO_SIM_FAULT", "program@0x400", "program@A"},
        {"VIZEZORO_SIM_FAULT", "program@0x2008", "program@A"},
        {"VIZEZORO_SIM_FAULT", "eeprom@0x80", "eeprom@N"},
        {"VIZEZORO_SIM_FAULT", "data@1", "eeprom@N"},
        {"VIZEZORO_SIM_FAULT", "program@0x010,", "program@A"},
        {"VIZEZORO_SIM_FAULT", "program@", "program@A"},
        {"VIZEZORO_SIM_REALTIME", "yes", "use 1"},
    };
    for (const Case& c : cases) {
        clear();
        setenv(c.variable, c.value, 1);
        SimOptions options;
        std::string error;
        EXPECT_FALSE(parse_sim_options_from_environment(options, error)) << c.value;
        EXPECT_NE(error.find(std::string(c.variable) + "=\"" + c.value + "\""), std::string::npos)
            << error;
        EXPECT_NE(error.find(c.accepted), std::string::npos) << error;
    }
}

// The variables that the socket file replaces cannot be given with it.
TEST_F(SimOptionsFromEnvironment, TheSocketIsNotGivenWithTheChipOrItsMemory)
{
    struct Case {
        const char* chip;
        const char* memory;
        std::string error;
    };
    const std::string socket = "VIZEZORO_SIM_SOCKET=\"/b/socket\" is not accepted with ";
    const std::string why =
        ": the socket file says which chip the socket holds and where its memory file is; unset ";
    const Case cases[] = {
        {"12F675", "", socket + "VIZEZORO_SIM_CHIP=\"12F675\"" + why + "VIZEZORO_SIM_CHIP"},
        {"", "c.hex", socket + "VIZEZORO_SIM_MEMORY=\"c.hex\"" + why + "VIZEZORO_SIM_MEMORY"},
        {"none", "c.hex",
         socket + "VIZEZORO_SIM_CHIP=\"none\" and VIZEZORO_SIM_MEMORY=\"c.hex\"" + why +
             "VIZEZORO_SIM_CHIP and VIZEZORO_SIM_MEMORY"},
    };
    for (const Case& c : cases) {
        setenv("VIZEZORO_SIM_SOCKET", "/b/socket", 1);
        setenv("VIZEZORO_SIM_CHIP", c.chip, 1);
        setenv("VIZEZORO_SIM_MEMORY", c.memory, 1);
        SimOptions options;
        std::string error;
        EXPECT_FALSE(parse_sim_options_from_environment(options, error));
        EXPECT_EQ(error, c.error);
    }
    // Empty ones are unset ones.
    setenv("VIZEZORO_SIM_CHIP", "", 1);
    setenv("VIZEZORO_SIM_MEMORY", "", 1);
    SimOptions options;
    std::string error;
    EXPECT_TRUE(parse_sim_options_from_environment(options, error)) << error;
    EXPECT_EQ(options.socket_path, "/b/socket");
}

TEST_F(SimOptionsFromEnvironment, TheOpenerRefusesABadOptionOrMemoryFile)
{
    setenv("VIZEZORO_SIM_CHIP", "12F999", 1);
    EXPECT_EXIT(open_simulated_programmer(), ::testing::ExitedWithCode(1),
                "^vizezoro: VIZEZORO_SIM_CHIP=\"12F999\" is not a chip");
    clear();
    TempDir dir;
    const std::string memory = dir.write("chip.hex", ":00000001FE\n");
    setenv("VIZEZORO_SIM_MEMORY", memory.c_str(), 1);
    EXPECT_EXIT(open_simulated_programmer(), ::testing::ExitedWithCode(1),
                "^vizezoro: VIZEZORO_SIM_MEMORY file .*, line 1: checksum");
    EXPECT_EQ(read_file(memory), ":00000001FE\n");
}

// An interrupt in the middle of a run ends the process through the leaving hooks, from the
// signal handler: the chip is saved and the final line says the supplies were left on.
TEST_F(SimOptionsFromEnvironment, AnInterruptedRunStillSavesTheChip)
{
    TempDir dir;
    const std::string memory = dir.file("chip.hex");
    setenv("VIZEZORO_SIM_MEMORY", memory.c_str(), 1);
    EXPECT_EXIT(
        {
            install_signal_endings(nullptr, nullptr);
            open_simulated_programmer();
            line_levels = BOARD_OFF;
            enter_programming();
            write_program(0x0ABC);
            increment(1);
            send_command(CMD_LOAD_PROGRAM_DATA);
            send_data(0x0DEF);
            send_command(CMD_BEGIN_PROGRAMMING);
            std::raise(SIGINT); // held until the line changes after the self-timed write
            pause_ms(20);
            send_command(CMD_INCREMENT_ADDRESS);
            std::exit(3);
        },
        ::testing::ExitedWithCode(1), "sim: 0 violations, [0-9.]+ s simulated, supplies on\n$");
    const ChipMemory chip = read_chip_memory(memory);
    EXPECT_EQ(chip.program[0], 0x0ABC);
    EXPECT_EQ(chip.program[1], 0x0DEF);
    EXPECT_EQ(chip.program[0x3FF], 0x3440);
}

} // namespace
