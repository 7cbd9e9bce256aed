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
#include "link/power.h"
#include "sim/simulator.h"
#include "support/protocol_decoder.h"
#include "support/recording_port.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Script = std::vector<std::string>;

Script operator+(Script a, const Script& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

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

Script write_verify(const std::string& load, const std::string& data, const std::string& read_cmd,
                    const std::string& read)
{
    return {load, data, "cmd 8", "pause 20", read_cmd, read};
}

class ChipScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        memory_image = MemoryImage{};
        chip_calibration = ChipCalibration{};
        options.diagnostics_fd = open("/dev/null", O_WRONLY);
    }
    void TearDown() override { close(options.diagnostics_fd); }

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
        };
        SimulatedProgrammer sim(options);
        RecordingPort tap(sim.port(), sim.clock());
        std::map<std::string, Script> scripts;
        // The steps print their progress; it is not what these tests look at.
        const int saved_stdout = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        programmer_off();
        enter_program_mode();
        for (const auto& [name, step] : steps) {
            tap.log.clear();
            step();
            scripts[name] = decode_protocol(tap.log);
        }
        dup2(saved_stdout, 1);
        close(saved_stdout);
        close(null);
        EXPECT_EQ(sim.violation_count(), 0u);
        return scripts;
    }

    SimOptions options;
};

TEST_F(ChipScripts, EveryStepSendsItsScriptInTheRunsOrder)
{
    store_image_byte(0x0000, 0x01); // program words 0x3001 and 0x0002
    store_image_byte(0x0001, 0x30);
    store_image_byte(0x0002, 0x02);
    store_image_byte(0x4002, 0x22); // user ID 1 = 0x0022
    store_image_byte(0x400E, 0xFF); // configuration 0x3FFF
    store_image_byte(0x400F, 0x3F);
    store_image_byte(0x4202, 0xA5); // EEPROM byte 1 = 0xA5 (byte 0 erased)
    auto scripts = record_run();

    EXPECT_EQ(scripts["identify"], (power_cycle(250, 250) +
                                    Script{"cmd 0", "data 0000", "cmd 6 x6", "cmd 4", "read 0F82"} +
                                    power_cycle(20, 20)));
    // The user IDs are read as the walk to the configuration word passes them.
    EXPECT_EQ(scripts["read calibration"],
              (ENTER + Script{"cmd 6 x1023", "cmd 4", "read 3440"} + power_cycle(250, 0) +
               Script{"cmd 0", "data 0000", "cmd 4", "read 3FFF", "cmd 6", "cmd 4", "read 3FFF",
                      "cmd 6", "cmd 4", "read 3FFF", "cmd 6", "cmd 4", "read 3FFF", "cmd 6 x4",
                      "cmd 4", "read 11FF"}));
    EXPECT_EQ(scripts["erase"],
              (power_cycle(250, 0) +
               Script{"cmd 0", "data 0000", "cmd 9", "pause 250", "cmd 11", "pause 250"} +
               power_cycle(250, 0)));
    EXPECT_EQ(scripts["osccal"], (power_cycle(250, 250) + Script{"cmd 6 x1023"} +
                                  write_verify("cmd 2", "data 3440", "cmd 4", "read 3440")));
    // User ID 0 goes out as the data of Load Configuration; the configuration word keeps the
    // chip unprotected (the protection bits come last) and carries the chip's bandgap bits.
    EXPECT_EQ(scripts["ids and config"],
              (write_verify("cmd 0", "data 0000", "cmd 4", "read 0000") + Script{"cmd 6"} +
               write_verify("cmd 2", "data 0022", "cmd 4", "read 0022") + Script{"cmd 6"} +
               write_verify("cmd 2", "data 0000", "cmd 4", "read 0000") + Script{"cmd 6"} +
               write_verify("cmd 2", "data 0000", "cmd 4", "read 0000") + Script{"cmd 6 x4"} +
               write_verify("cmd 2", "data 11FF", "cmd 4", "read 11FF")));
    EXPECT_EQ(scripts["program"],
              (power_cycle(250, 250) + write_verify("cmd 2", "data 3001", "cmd 4", "read 3001") +
               Script{"cmd 6"} + write_verify("cmd 2", "data 0002", "cmd 4", "read 0002") +
               Script{"cmd 6"}));
    EXPECT_EQ(scripts["eeprom"],
              (power_cycle(250, 250) + write_verify("cmd 3", "data 00FF", "cmd 5", "read 00FF") +
               Script{"cmd 6"} + write_verify("cmd 3", "data 00A5", "cmd 5", "read 00A5") +
               Script{"cmd 6"}));
    EXPECT_EQ(scripts["protection"], (Script{}));
}

TEST_F(ChipScripts, ProtectionIsClearedLastInTheEepromsCycle)
{
    store_image_byte(0x400E, 0x7F); // CP on (bit 7 clear), CPD off
    store_image_byte(0x400F, 0x3F);
    auto scripts = record_run();
    EXPECT_EQ(scripts["ids and config"].back(), ("read 11FF"));
    EXPECT_EQ(scripts["program"], (power_cycle(250, 250)));
    EXPECT_EQ(scripts["eeprom"], (power_cycle(250, 250)));
    EXPECT_EQ(scripts["protection"], (Script{"cmd 0", "data 0000", "cmd 6 x7"} +
                                      write_verify("cmd 2", "data 117F", "cmd 4", "read 117F")));
}

} // namespace
