// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The reading steps' command scripts as the chip receives them, recorded between the line
// driver and a simulated chip: each opens its cycle as the burns do, walks the address
// counter one increment at a time, and only loads, increments and reads.
#include "chip/read_configuration_space.h"
#include "chip/read_eeprom.h"
#include "chip/read_program_memory.h"
#include "link/power.h"
#include "os/timing.h"
#include "sim/simulator.h"
#include "support/protocol_decoder.h"
#include "support/recording_port.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Script = std::vector<std::string>;

// The standard timing closes every frame with 2 ms of the PC timer.
constexpr std::uint64_t FRAME_PAUSE_NS = 2 * PAUSE_NS_PER_MS;

// programmer_off, 250 ms, enter_program_mode (its 20 ms with the supplies off), 250 ms.
const Script OPENING = {"off", "pause 250", "off", "pause 20", "on", "pause 250"};

Script operator+(Script a, const Script& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ReadScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        options.diagnostics_fd = open("/dev/null", O_WRONLY);
        sim = std::make_unique<SimulatedProgrammer>(options);
        tap = std::make_unique<RecordingPort>(sim->port(), sim->clock());
        programmer_off();
        tap->log.clear();
    }
    void TearDown() override
    {
        EXPECT_EQ(sim->violation_count(), 0u);
        tap.reset();
        sim.reset();
        close(options.diagnostics_fd);
    }
    // Runs a step with its progress out of sight (it is not what these tests look at).
    template <typename Step> auto quietly(Step step)
    {
        std::fflush(stdout);
        const int saved_stdout = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
        auto result = step();
        std::fflush(stdout);
        dup2(saved_stdout, 1);
        close(saved_stdout);
        return result;
    }
    Script script()
    {
        Script s = decode_protocol(tap->log, FRAME_PAUSE_NS);
        tap->log.clear();
        return s;
    }

    SimOptions options;
    std::unique_ptr<SimulatedProgrammer> sim;
    std::unique_ptr<RecordingPort> tap;
};

TEST_F(ReadScripts, EachReadingStepHasItsOwnCycle)
{
    const ConfigurationSpace space = quietly(read_configuration_space);
    EXPECT_EQ(script(), (OPENING + Script{"cmd 0", "data 0000", "cmd 4", "read 3FFF", "cmd 6",
                                          "cmd 4", "read 3FFF", "cmd 6", "cmd 4", "read 3FFF",
                                          "cmd 6", "cmd 4", "read 3FFF", "cmd 6 x3", "cmd 4",
                                          "read 0F82", "cmd 6", "cmd 4", "read 11FF"}));
    EXPECT_EQ(space.device_id, 0x0F82);
    EXPECT_EQ(space.config, 0x11FF);

    const std::vector<std::uint16_t> words = quietly([] { return read_program_memory(1024); });
    const Script program = script();
    ASSERT_EQ(program.size(), OPENING.size() + 2 + 3 * 1023);
    EXPECT_EQ(Script(program.begin(), program.begin() + 9),
              (OPENING + Script{"cmd 4", "read 3FFF", "cmd 6"}));
    EXPECT_EQ(Script(program.end() - 3, program.end()), (Script{"cmd 6", "cmd 4", "read 3440"}));
    EXPECT_EQ(words.size(), 1024u);
    EXPECT_EQ(words[1023], 0x3440);

    const std::vector<std::uint8_t> bytes = quietly([] { return read_eeprom(2); });
    EXPECT_EQ(script(), (OPENING + Script{"cmd 5", "read 00FF", "cmd 6", "cmd 5", "read 00FF"}));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xFF, 0xFF}));
}

} // namespace
