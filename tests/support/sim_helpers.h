// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// A simulated programmer on the bench of one test: installed as the port backend and the
// clock under the real link layer, with its "sim: " lines captured in a file.
#pragma once

#include "sim/simulator.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

class SimBenchTest : public ::testing::Test {
protected:
    void SetUp() override { start(SimOptions{}); }
    void TearDown() override;

    // Replaces the simulated programmer with a fresh one built from `options` (its
    // diagnostics go to the captured file) and installs it; the line driver's shadow goes
    // back to its value at process start.
    void start(SimOptions options);
    // Every "sim: " line written so far in this test.
    std::string diagnostics() const;

    TempDir dir;
    std::string diagnostics_path = dir.file("diagnostics");
    std::unique_ptr<SimulatedProgrammer> sim;
    int diagnostics_fd = -1; // the captured file, open for appending
};

// Chip operations as the program does them, on the link layer.
void enter_programming(); // programmer_off, enter_program_mode, the 250 ms settling pause
void increment(unsigned times);
std::uint16_t read_program();
std::uint8_t read_eeprom();
// Load, Begin Programming, the 20 ms programming pause.
void write_program(std::uint16_t word);
void write_eeprom(std::uint8_t byte);
void load_configuration(std::uint16_t word);
