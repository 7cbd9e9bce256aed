// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The fast timing waits the chip's own time after every write, and the simulated chip still
// catches a pause below it: a table that cut one too far shows as a violation and a failed
// verify, as it would on the bench.
#include "chip/burn_eeprom.h"
#include "chip/burn_program.h"
#include "chip/chip_calibration.h"
#include "image/memory_image.h"
#include "link/pauses.h"
#include "os/timing.h"
#include "support/sim_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <unistd.h>

namespace {

struct ShortenedPause {
    const char* name;
    Pause pause;
    std::uint64_t ns; // the pause's length in the table that the step runs on
    void (*step)();
    std::string output; // what the step prints
    bool violation;
};

void PrintTo(const ShortenedPause& c, std::ostream* out) { *out << c.name; }

constexpr std::uint64_t MS = PAUSE_NS_PER_MS;
constexpr std::uint64_t US = 1000;

// Flash takes 2.5 ms to write and the EEPROM 6 ms; the fast timing waits just that.
const ShortenedPause CASES[] = {
    {"flash_write_as_fast", Pause::flash_write, 2500 * US, burn_program,
     "\rBurning program word 1 of 1... Done\r\n", false},
    {"flash_write_at_2_ms", Pause::flash_write, 2 * MS, burn_program,
     "\rBurning program word 1 of 1... \r\nFailed! Wrote 3001, Verified as 3FFF!\r\n", true},
    {"eeprom_write_as_fast", Pause::eeprom_write, 6000 * US, burn_eeprom,
     "\rBurning EEPROM data byte 1 of 1... Done\r\n", false},
    {"eeprom_write_at_5_ms", Pause::eeprom_write, 5 * MS, burn_eeprom,
     "\rBurning EEPROM data byte 1 of 1... \r\nData Failed! Wrote 42, Verified as FF!\r\n", true},
};

class FastTiming : public SimBenchTest, public ::testing::WithParamInterface<ShortenedPause> {
protected:
    void TearDown() override
    {
        use_timing(standard_timing());
        SimBenchTest::TearDown();
    }
};

TEST_P(FastTiming, APauseBelowTheChipsLimitIsCaught)
{
    const ShortenedPause& c = GetParam();
    ASSERT_GE(fast_timing()[c.pause], c.ns) << "the case must not lengthen the fast pause";
    memory_image = MemoryImage{};
    store_image_byte(0x0000, 0x01); // program word 0 = 0x3001
    store_image_byte(0x0001, 0x30);
    store_image_byte(0x4200, 0x42); // EEPROM byte 0 = 0x42
    // The fresh chip as the run's earlier steps leave it, for the steps' look at it: its
    // device ID read, blank user IDs and configuration word written with its bandgap bits.
    for (std::uint32_t offset = 0x4000; offset < 0x4008; offset += 2) {
        store_image_byte(offset, 0xFF);
        store_image_byte(offset + 1, 0x3F);
    }
    store_image_byte(0x400E, 0xFF);
    store_image_byte(0x400F, 0x3F);
    chip_calibration.device_word = 0x0F82;
    chip_calibration.bandgap_bits = 0x1000;
    Timing timing = fast_timing();
    timing[c.pause] = c.ns;
    use_timing(timing);
    std::fflush(stdout);
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO); // the step's output where the matcher sees it
            c.step();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(c.violation ? 1 : 0), ::testing::Eq(c.output));
    const std::string text = diagnostics();
    if (c.violation) {
        EXPECT_NE(text.find("sim: violation: command sent during a programming cycle; the write "
                            "is lost, at "),
                  std::string::npos)
            << text;
    } else {
        EXPECT_EQ(text.find("violation"), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Pauses, FastTiming, ::testing::ValuesIn(CASES),
                         [](const auto& timing_case) {
                             return std::string(timing_case.param.name);
                         });

} // namespace
