// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Whole runs through the FTDI backend on a simulated adapter (VIZEZORO_PORT=ftdi:sim): the
// time a full chip takes with its USB transfers against the simulated port, and an adapter
// pulled out in the middle of a run.
#include "support/chip_memory.h"
#include "support/interrupted_burn.h"
#include "support/run_program.h"
#include "support/running_program.h"
#include "support/vcd.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const WIRING = "1=D0,2=D1,14=D2,16=D4,17=D5,11=D3";

// Intel HEX of a full chip: every program word but the calibration's, the configuration word
// and every EEPROM byte.
std::string full_chip_hex()
{
    std::ostringstream hex;
    auto record = [&hex](unsigned address, const std::string& bytes) {
        unsigned sum = unsigned(bytes.size()) + (address >> 8) + (address & 0xFF);
        char head[16];
        std::snprintf(head, sizeof head, ":%02X%04X00", unsigned(bytes.size()), address);
        hex << head;
        for (const char byte : bytes) {
            const unsigned value = static_cast<unsigned char>(byte);
            char two[3];
            std::snprintf(two, sizeof two, "%02X", value);
            hex << two;
            sum += value;
        }
        char check[4];
        std::snprintf(check, sizeof check, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        hex << check;
    };
    for (unsigned word = 0; word < 0x3FF; word += 8) {
        std::string bytes;
        for (unsigned i = word; i < word + 8 && i < 0x3FF; ++i) {
            const unsigned value = 0x3400 | ((i * 37) & 0xFF); // RETLW of a pattern
            bytes += char(value & 0xFF);
            bytes += char(value >> 8);
        }
        record(word * 2, bytes);
    }
    record(0x400E, std::string("\x84\x31", 2));
    for (unsigned byte = 0; byte < 128; byte += 8) {
        std::string bytes;
        for (unsigned i = byte; i < byte + 8; ++i) {
            bytes += char((i * 7 + 1) & 0xFF);
            bytes += '\0';
        }
        record(0x4200 + byte * 2, bytes);
    }
    hex << ":00000001FF\n";
    return hex.str();
}

struct Timed {
    ProgramResult result;
    ChipMemory chip;
};

Timed program_full_chip(const TempDir& dir, const std::map<std::string, std::string>& port)
{
    const std::string memory = dir.file("chip.hex");
    std::remove(memory.c_str());
    std::map<std::string, std::string> env = port;
    env["VIZEZORO_SIM_MEMORY"] = memory;
    const std::string image = dir.write("full.hex", full_chip_hex());
    Timed timed{run_program({{"-y", "--fast", image}, env, ""}), {}};
    timed.chip = read_chip_memory(memory);
    return timed;
}

// A full chip with --fast: one USB transfer a program word and an EEPROM byte, for the
// sample of its verify, the write's pause inside the transfer before it; at 1 ms a transfer
// within 1.3 times the run on the simulated port. Each transfer takes the latency once: a
// millisecond more of it gives every run the same time more.
TEST(FtdiRuns, AFullChipWithFastTakesAtMostOnePointThreeTimesThePortsTime)
{
    TempDir dir;
    const Timed port = program_full_chip(dir, {{"VIZEZORO_PORT", "sim"}});
    ASSERT_EQ(port.result.status, 0) << port.result.out << port.result.err;
    std::map<std::string, std::string> ftdi = {{"VIZEZORO_PORT", "ftdi:sim"},
                                               {"VIZEZORO_FTDI_LINES", WIRING}};
    const Timed at_1_ms = program_full_chip(dir, ftdi);
    ftdi["VIZEZORO_SIM_USB_LATENCY"] = "0";
    const Timed at_0_ms = program_full_chip(dir, ftdi);
    ftdi["VIZEZORO_SIM_USB_LATENCY"] = "2000";
    const Timed at_2_ms = program_full_chip(dir, ftdi);
    for (const Timed* run : {&at_0_ms, &at_1_ms, &at_2_ms}) {
        EXPECT_EQ(run->result.status, 0) << run->result.err;
        expect_clean_bench(run->result);
        EXPECT_EQ(run->result.out, port.result.out);
        expect_same_chip(run->chip, port.chip);
    }
    const double sim = simulated_seconds(port.result);
    const double ftdi_1 = simulated_seconds(at_1_ms.result);
    const double transfers = (ftdi_1 - simulated_seconds(at_0_ms.result)) * 1000;
    EXPECT_LE(ftdi_1, 1.3 * sim) << ftdi_1 << " s against " << sim << " s";
    EXPECT_NEAR(simulated_seconds(at_2_ms.result) - ftdi_1, transfers / 1000, 1e-5);
    // 1023 program words, 128 EEPROM bytes, and the reads and power cycles around them.
    EXPECT_GT(transfers, 1151);
    EXPECT_LT(transfers, 1400);
}

// Pulled out after the erase, at several transfers: the run ends with status 1 and says why;
// standard output says what the chip holds and the command that finishes it, and that
// command, run on the adapter plugged in again, gives the chip the file and its calibration.
TEST(FtdiRuns, AnAdapterPulledOutEndsTheRunAndTheAdvisedCommandFinishesTheChip)
{
    TempDir dir;
    const std::string image = source_path("examples/blink.hex");
    const std::string reference_memory = dir.file("reference.hex");
    ASSERT_EQ(run_program({{"-y", image}, {{"VIZEZORO_SIM_MEMORY", reference_memory}}, ""}).status,
              0);
    const ChipMemory reference = read_chip_memory(reference_memory);
    struct Case {
        const char* transfer;
        bool after_the_erase;
    };
    for (const Case c : {Case{"5", false}, Case{"100", true}, Case{"125", true}}) {
        SCOPED_TRACE(std::string("unplugged at transfer ") + c.transfer);
        const std::string memory = dir.file(std::string("chip-") + c.transfer + ".hex");
        const std::map<std::string, std::string> env = {{"VIZEZORO_PORT", "ftdi:sim"},
                                                        {"VIZEZORO_FTDI_LINES", WIRING},
                                                        {"VIZEZORO_SIM_MEMORY", memory}};
        std::map<std::string, std::string> unplugged = env;
        unplugged["VIZEZORO_SIM_USB_UNPLUG"] = c.transfer;
        const ProgramResult r = run_program({{"-y", image}, unplugged, ""});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("vizezoro: the FTDI adapter stopped answering (USB device "
                             "unavailable): the run ends here."),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out.find("Programming Successful"), std::string::npos);
        EXPECT_EQ(r.err.find("sim: violation"), std::string::npos) << r.err;
        // Before the erase nothing was changed, and the same command is the one to run again.
        std::vector<std::string> args = {"-y", image};
        const std::size_t advice = r.out.rfind(": vizezoro ");
        EXPECT_EQ(advice != std::string::npos, c.after_the_erase) << r.out;
        if (advice != std::string::npos) {
            const std::string line = r.out.substr(advice + 11);
            std::istringstream words(line.substr(0, line.find_first_of("\r\n")));
            args = {"-y"};
            for (std::string word; words >> word;) {
                args.push_back(word);
            }
        }
        const ProgramResult again = run_program({args, env, ""});
        EXPECT_EQ(again.status, 0) << again.out << again.err;
        expect_same_chip(read_chip_memory(memory), reference);
    }
}

// In real time the simulated adapter paces its bytes as an adapter does: a write's pause that
// goes out as bytes lasts as long as the chip needs, with --fast too.
TEST(FtdiRuns, InRealTimeAPauseInTheTransferLastsItsTime)
{
    TempDir dir;
    const ProgramResult r = run_program({{"-y", "--fast", source_path("examples/blink.hex")},
                                         {{"VIZEZORO_PORT", "ftdi:sim"},
                                          {"VIZEZORO_FTDI_LINES", WIRING},
                                          {"VIZEZORO_SIM_REALTIME", "1"},
                                          {"VIZEZORO_SIM_MEMORY", dir.file("chip.hex")}},
                                         ""});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    expect_clean_bench(r);
}

// Ctrl-C in the middle of the burn, in real time, with changes queued for the adapter: what
// the queue holds of the cut step is dropped, the programmer is switched off on the pins
// (the lines end at the levels they started at), and the chip keeps its calibration.
TEST(FtdiRuns, AnInterruptLeavesThePinsSwitchedOff)
{
    expect_an_interrupt_in_the_burn_leaves_the_board_off(
        {{"VIZEZORO_PORT", "ftdi:sim"}, {"VIZEZORO_FTDI_LINES", WIRING}});
}

} // namespace
