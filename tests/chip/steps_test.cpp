// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The command script of every chip step, as the chip receives it: power switching, the long
// pauses, commands, frames and reads, recorded between the line driver and the simulated
// chip during one whole run.
#include "chip/bulk_erase.h"
#include "chip/burn_code_protection.h"
#include "chip/burn_eeprom.h"
#include "chip/burn_ids_and_config.h"
#include "chip/burn_osccal.h"
#include "chip/burn_program.h"
#include "chip/chip_calibration.h"
#include "chip/identify_chip.h"
#include "chip/read_calibration.h"
#include "image/memory_image.h"
#include "link/pauses.h"
#include "link/power.h"
#include "os/timing.h"
#include "sim/simulator.h"
#include "support/protocol_decoder.h"
#include "support/recording_port.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <ostream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Script = std::vector<std::string>;

Script operator+(Script a, const Script& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The pause that closes every frame, in ns, and the long pauses of a timing as the scripts
// show them: in milliseconds of the PC timer, or "N us" for a write or an erase that waits
// the chip's maximum to the microsecond. The values are written out here, not taken from the
// timing: a table that a change cut too far shows as a script that differs.
struct ScriptTiming {
    const char* name;
    const Timing& (*timing)();
    std::uint64_t frame_ns;
    const char *flash_write, *eeprom_write, *bulk_erase;
    int cycle_off, cycle_settle;
};

std::ostream& operator<<(std::ostream& out, const ScriptTiming& t) { return out << t.name; }

// The same commands, frames and order on both timings; only the pauses differ. The
// identification's second cycle and the supplies' reset pause are 20 ms on both. A frame is
// closed by 2 ms of the PC timer on the standard timing, by 5 us on the fast one.
const ScriptTiming TIMINGS[] = {
    {"standard", standard_timing, 2 * PAUSE_NS_PER_MS, "20", "20", "250", 250, 250},
    {"fast", fast_timing, 5000, "2500 us", "6000 us", "8000 us", 50, 20},
};

// programmer_off, then enter_program_mode after `off_pause` ms, then `settle` ms (0: none).
Script power_cycle(int off_pause, int settle)
{
    Script s{"off", "pause " + std::to_string(off_pause), "off", "pause 20", "on"};
    if (settle != 0) {
        s.push_back("pause " + std::to_string(settle));
    }
    return s;
}

const Script ENTER = {"off", "pause 20", "on"};

Script write_verify(const std::string& load, const std::string& data, const std::string& pause,
                    const std::string& read_cmd, const std::string& read)
{
    return {load, data, "cmd 8", "pause " + pause, read_cmd, read};
}

class ChipScripts : public ::testing::TestWithParam<ScriptTiming> {
protected:
    void SetUp() override
    {
        memory_image = MemoryImage{};
        chip_calibration = ChipCalibration{};
        options.diagnostics_fd = open("/dev/null", O_WRONLY);
        use_timing(GetParam().timing());
    }
    void TearDown() override
    {
        use_timing(standard_timing());
        close(options.diagnostics_fd);
    }

    // Load, Begin Programming, its pause and the read-back of a program (or configuration)
    // word and of an EEPROM byte.
    Script write_word(const std::string& load, const std::string& word) const
    {
        return write_verify(load, "data " + word, GetParam().flash_write, "cmd 4", "read " + word);
    }
    Script write_byte(const std::string& byte) const
    {
        return write_verify("cmd 3", "data 00" + byte, GetParam().eeprom_write, "cmd 5",
                            "read 00" + byte);
    }
    Script cycle() const { return power_cycle(GetParam().cycle_off, GetParam().cycle_settle); }
    // The look at configuration space that tells the chip is the one the run began with:
    // user IDs, device ID and configuration word read as the walk passes them.
    static Script configuration_look(const std::array<const char*, 4>& ids, const char* config)
    {
        Script look{"cmd 0", "data 0000"};
        for (const char* id : ids) {
            look = look + Script{"cmd 4", std::string("read ") + id, "cmd 6"};
        }
        look.pop_back();
        return look + Script{"cmd 6 x3", "cmd 4", "read 0F82",
                             "cmd 6",    "cmd 4", std::string("read ") + config};
    }
    Script cycle_unsettled() const { return power_cycle(GetParam().cycle_off, 0); }

    // Runs the chip steps in the run's order on a fresh simulated 12F629 and returns each
    // one's script.
    std::map<std::string, Script> record_run()
    {
        const std::pair<const char*, void (*)()> steps[] = {
            {"identify", [] { identify_chip(); }},
            {"read calibration", read_calibration},
            {"erase", bulk_erase},
            {"osccal", burn_osccal},
            {"ids and config", burn_ids_and_config},
            {"program", burn_program},
            {"eeprom", burn_eeprom},
            {"protection", burn_code_protection},
            {"look", [] { look_at_device_word(); }},
        };
        SimulatedProgrammer sim(options);
        RecordingPort tap(sim.port(), sim.clock());
        std::map<std::string, Script> scripts;
        // The steps' progress goes to a file of its own, kept in `printed`.
        std::fflush(stdout);
        const int saved_stdout = dup(1);
        const std::string printed_path = dir.file("stdout");
        const int printed_fd = open(printed_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(printed_fd, 1);
        programmer_off();
        enter_program_mode();
        for (const auto& [name, step] : steps) {
            tap.log.clear();
            step();
            scripts[name] = decode_protocol(tap.log, GetParam().frame_ns);
        }
        dup2(saved_stdout, 1);
        close(saved_stdout);
        close(printed_fd);
        printed = read_file(printed_path);
        EXPECT_EQ(sim.violation_count(), 0u);
        return scripts;
    }

    SimOptions options;
    TempDir dir;
    std::string printed; // what the steps printed
};

// The file brings words 0, 1 and 4 and EEPROM bytes 1 and 4: the walk passes over the gaps
// with Increment Address alone, and no cell of a gap is written or read.
TEST_P(ChipScripts, EveryStepSendsItsScriptInTheRunsOrder)
{
    const ScriptTiming& t = GetParam();
    // Program words 0 = 0x3001, 1 = 0x0002 and 4 = 0x2005; user ID 1 = 0x0022; the
    // configuration word 0x3FFF; EEPROM bytes 1 = 0xA5 and 4 = 0x5A.
    const std::pair<std::uint32_t, std::uint8_t> bytes[] = {
        {0x0000, 0x01}, {0x0001, 0x30}, {0x0002, 0x02}, {0x0003, 0x00},
        {0x0008, 0x05}, {0x0009, 0x20}, {0x4002, 0x22}, {0x400E, 0xFF},
        {0x400F, 0x3F}, {0x4202, 0xA5}, {0x4208, 0x5A}};
    for (const auto& [address, value] : bytes) {
        store_image_byte(address, value);
    }
    auto scripts = record_run();

    EXPECT_EQ(scripts["identify"],
              (cycle() + Script{"cmd 0", "data 0000", "cmd 6 x6", "cmd 4", "read 0F82"} +
               power_cycle(20, 20)));
    // The user IDs are read as the walk to the configuration word passes them.
    EXPECT_EQ(scripts["read calibration"],
              (ENTER + Script{"cmd 6 x1023", "cmd 4", "read 3440"} + cycle_unsettled() +
               Script{"cmd 0", "data 0000", "cmd 4", "read 3FFF", "cmd 6", "cmd 4", "read 3FFF",
                      "cmd 6", "cmd 4", "read 3FFF", "cmd 6", "cmd 4", "read 3FFF", "cmd 6 x4",
                      "cmd 4", "read 11FF"}));
    // Before the erase the chip's calibration and configuration space are looked at again.
    EXPECT_EQ(scripts["erase"],
              (cycle_unsettled() + Script{"cmd 6 x1023", "cmd 4", "read 3440"} +
               configuration_look({"3FFF", "3FFF", "3FFF", "3FFF"}, "11FF") +
               Script{"cmd 0", "data 0000", "cmd 9", std::string("pause ") + t.bulk_erase, "cmd 11",
                      std::string("pause ") + t.bulk_erase} +
               cycle_unsettled()));
    EXPECT_EQ(scripts["osccal"], (cycle() + Script{"cmd 6 x1023", "cmd 4", "read 3FFF"} +
                                  write_word("cmd 2", "3440")));
    // User ID 0 goes out as the data of Load Configuration; the configuration word keeps the
    // chip unprotected (the protection bits come last) and carries the chip's bandgap bits.
    EXPECT_EQ(scripts["ids and config"],
              (write_word("cmd 0", "0000") + Script{"cmd 6"} + write_word("cmd 2", "0022") +
               Script{"cmd 6"} + write_word("cmd 2", "0000") + Script{"cmd 6"} +
               write_word("cmd 2", "0000") + Script{"cmd 6 x4"} + write_word("cmd 2", "11FF")));
    // Each cycle after the erase looks first at program word 0 (erased, then the file's) and
    // last at the user IDs and configuration word the run wrote.
    const Script written = configuration_look({"0000", "0022", "0000", "0000"}, "11FF");
    EXPECT_EQ(scripts["program"],
              (cycle() + Script{"cmd 4", "read 3FFF"} + write_word("cmd 2", "3001") +
               Script{"cmd 6"} + write_word("cmd 2", "0002") + Script{"cmd 6 x3"} +
               write_word("cmd 2", "2005") + Script{"cmd 6"} + written));
    EXPECT_EQ(scripts["eeprom"],
              (cycle() + Script{"cmd 4", "read 3001", "cmd 6"} + write_byte("A5") +
               Script{"cmd 6 x3"} + write_byte("5A") + Script{"cmd 6"} + written));
    EXPECT_EQ(scripts["protection"], (Script{}));
    // A production loop's look at the socket: one reset pause with the supplies off, and the
    // settle before the device ID is read.
    EXPECT_EQ(scripts["look"], (Script{"off x2", "pause 20", "on", "pause 20", "cmd 0", "data 0000",
                                       "cmd 6 x6", "cmd 4", "read 0F82"}));
}

// A word taken out of what is to be written after the load (the file's word at the
// calibration address, which the run keeps) is walked over like a gap and not counted.
TEST_P(ChipScripts, AForgottenWordIsNeitherWrittenNorCounted)
{
    for (std::uint32_t address = 0x7FC; address < 0x800; ++address) { // words 0x3FE and 0x3FF
        store_image_byte(address, 0x34);
    }
    image_forget_program_word(0x3FF);
    auto scripts = record_run();
    EXPECT_EQ(scripts["program"],
              (cycle() + Script{"cmd 4", "read 3FFF", "cmd 6 x1022"} + write_word("cmd 2", "3434") +
               Script{"cmd 6"} + configuration_look({"0000", "0000", "0000", "0000"}, "1180")));
    EXPECT_NE(printed.find("Done\r\n\rBurning program word 1 of 1... Done\r\n"), std::string::npos)
        << printed;
}

TEST_P(ChipScripts, ProtectionIsClearedLastInTheEepromsCycle)
{
    store_image_byte(0x400E, 0x7F); // CP on (bit 7 clear), CPD off
    store_image_byte(0x400F, 0x3F);
    auto scripts = record_run();
    EXPECT_EQ(scripts["ids and config"].back(), ("read 11FF"));
    const Script written = configuration_look({"0000", "0000", "0000", "0000"}, "11FF");
    EXPECT_EQ(scripts["program"], (cycle() + Script{"cmd 4", "read 3FFF"} + written));
    EXPECT_EQ(scripts["eeprom"], (cycle() + Script{"cmd 4", "read 3FFF"} + written));
    EXPECT_EQ(scripts["protection"],
              (Script{"cmd 0", "data 0000", "cmd 6 x7"} + write_word("cmd 2", "117F")));
}

INSTANTIATE_TEST_SUITE_P(Timings, ChipScripts, ::testing::ValuesIn(TIMINGS),
                         [](const auto& timing_case) {
                             return std::string(timing_case.param.name);
                         });

} // namespace
