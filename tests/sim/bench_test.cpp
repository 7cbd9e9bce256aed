// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Mistakes at the bench: a line driver or protocol that gets the order, the timing or the
// levels wrong shows as a violation line, a wrong chip state or a silent chip.
#include "link/port_lines.h"
#include "link/power.h"
#include "link/serial_protocol.h"
#include "os/timing.h"
#include "port/parallel_port.h"
#include "port/port.h"
#include "support/sim_helpers.h"

namespace {

class SimBenchFaults : public SimBenchTest {
protected:
    // The one violation line of the test (none other, and the count agrees).
    void expect_one_violation(const std::string& what)
    {
        const std::string text = diagnostics();
        EXPECT_EQ(sim->violation_count(), 1u) << text;
        EXPECT_NE(text.find("sim: violation: " + what + ", at "), std::string::npos) << text;
    }
};

// Begin Programming, then the next command `wait_ms` later instead of after the 20 ms
// pause. Flash takes 2.5 ms, the EEPROM and the bulk erases 6 ms.
TEST_F(SimBenchFaults, ACommandDuringAProgrammingCycleLosesTheWrite)
{
    struct Case {
        const char* name;
        SimSpace space; // the cell loaded: program word 0 or EEPROM byte 0
        std::uint16_t wait_ms;
        bool lost;
    };
    const Case cases[] = {
        {"flash_early", SimSpace::program, 0, true},
        {"flash_late", SimSpace::program, 1, false},
        {"eeprom_early", SimSpace::eeprom, 3, true},
        {"eeprom_late", SimSpace::eeprom, 5, false},
    };
    for (const Case& c : cases) {
        start(SimOptions{});
        enter_programming();
        const bool flash = c.space == SimSpace::program;
        send_command(flash ? CMD_LOAD_PROGRAM_DATA : CMD_LOAD_EEPROM_DATA);
        send_data(0x0000);
        send_command(CMD_BEGIN_PROGRAMMING); // ends with its own 2 ms pause
        pause_ms(c.wait_ms);
        send_command(CMD_INCREMENT_ADDRESS);
        pause_ms(20);
        // The loaded cell holds 0 once written; the other one is never touched.
        EXPECT_EQ(sim->program_word(0), flash && !c.lost ? 0x0000 : 0x3FFF) << c.name;
        EXPECT_EQ(sim->eeprom_byte(0), !flash && !c.lost ? 0x00 : 0xFF) << c.name;
        if (c.lost) {
            expect_one_violation("command sent during a programming cycle; the write is lost");
        } else {
            EXPECT_EQ(sim->violation_count(), 0u) << c.name << diagnostics();
        }
    }

    start(SimOptions{});
    enter_programming();
    send_command(CMD_BULK_ERASE_PROGRAM);
    send_command(CMD_INCREMENT_ADDRESS);
    EXPECT_EQ(sim->program_word(0x3FF), 0x3440) << "the erase did not happen";
    EXPECT_NE(diagnostics().find("command sent during a bulk erase; the erase is lost"),
              std::string::npos);
}

TEST_F(SimBenchFaults, SwitchingOffDuringAProgrammingCycleLosesTheWrite)
{
    enter_programming();
    send_command(CMD_LOAD_PROGRAM_DATA);
    send_data(0x0000);
    send_command(CMD_BEGIN_PROGRAMMING);
    programmer_off();
    pause_ms(250);
    EXPECT_EQ(sim->program_word(0), 0x3FFF);
    EXPECT_FALSE(sim->in_programming_mode());
    expect_one_violation("supply switched off during a programming cycle; the write is lost");
}

// The frame as a driver that shifts the wrong way would send it: stop bit, bits 13 to 0,
// start bit. The chip takes the bits in the order they come.
TEST_F(SimBenchFaults, AFrameSentMostSignificantBitFirstStoresTheMirroredWord)
{
    enter_programming();
    send_command(CMD_LOAD_PROGRAM_DATA);
    send_mode();
    shortest_pause();
    send_bit(0);
    for (int i = 13; i >= 0; --i) {
        send_bit(std::uint8_t((0x1234 >> i) & 1));
    }
    send_bit(0);
    pause_ms(2);
    send_command(CMD_BEGIN_PROGRAMMING);
    pause_ms(20);
    // 0x1234 = 01001000110100 in 14 bits; mirrored 00101100010010 = 0x0B12.
    EXPECT_EQ(sim->program_word(0), 0x0B12);
    EXPECT_EQ(read_program(), 0x0B12) << "a verify would catch it";
    EXPECT_EQ(sim->violation_count(), 0u);
}

// Increment Address (6 = 000110) sent most significant bit first arrives as 011000 = 24,
// a code the chip does not know: a violation, and the counter stays where it was.
TEST_F(SimBenchFaults, ACommandSentMostSignificantBitFirstIsUnknown)
{
    enter_programming();
    write_program(0x0ABC);
    send_mode();
    shortest_pause();
    for (int i = 5; i >= 0; --i) {
        send_bit(std::uint8_t((CMD_INCREMENT_ADDRESS >> i) & 1));
    }
    pause_ms(2);
    EXPECT_EQ(read_program(), 0x0ABC);
    expect_one_violation("unknown command code 24");
}

// Power-up sequences that keep the chip out of programming mode: it then answers nothing,
// so a device-ID read finds the pulled-up line.
TEST_F(SimBenchFaults, AWrongPowerUpLeavesTheChipOutOfProgrammingMode)
{
    struct Case {
        const char* name;
        void (*power_up)();
        const char* violation;
    };
    const Case cases[] = {
        {"clock_high",
         [] {
             clock_high();
             supplies_on();
         },
         "chip powered up with the clock high; no programming mode"},
        {"data_high",
         [] {
             data_high();
             supplies_on();
         },
         "chip powered up with the data line high; no programming mode"},
        // Data out low, but the direction left on "receive": pin 14 does not reach the data
        // line, and the pull-up holds it high.
        {"direction_receive",
         [] {
             line_levels = board_levels(data_register(line_levels), 0x07);
             supplies_on();
         },
         "chip powered up with the data line high; no programming mode"},
        {"vdd_first",
         [] {
             switch_supplies(false, true);
             supplies_on();
         },
         "VDD switched on before VPP; the chip runs its code instead of entering programming "
         "mode"},
        {"vpp_dropped",
         [] {
             supplies_on();
             switch_supplies(false, true); // VPP off, VDD stays on
             switch_supplies(true, true);
         },
         "VPP switched on while VDD was already on; no programming mode"},
    };
    for (const Case& c : cases) {
        start(SimOptions{});
        programmer_off();
        pause_ms(20);
        c.power_up();
        clock_low();
        data_low();
        send_mode();
        pause_ms(250);
        EXPECT_FALSE(sim->in_programming_mode()) << c.name;
        EXPECT_TRUE(sim->any_supply_on()) << c.name;
        send_command(CMD_LOAD_CONFIG);
        send_data(0x3FFF);
        increment(6);
        EXPECT_EQ(read_program(), 0x3FFF) << c.name;
        expect_one_violation(c.violation);
    }
}

// Reading with the direction still "send": the PC holds the line low while the chip drives
// the ones of its word.
TEST_F(SimBenchFaults, DrivingTheLineAgainstTheChipIsReported)
{
    enter_programming();
    send_command(CMD_READ_PROGRAM_DATA);
    send_data(0x0000);
    expect_one_violation("the PC and the chip drive the data line against each other");
    EXPECT_EQ(sim->program_word(0), 0x3FFF);
}

// A faulty board: what pin 11 shows of the data line with pin 14 low, with it high and with
// the line released, and whether the chip, supplied in the right order, answers at all.
TEST_F(SimBenchFaults, BoardFaultsShowAtPin11AndKeepTheChipSilent)
{
    struct Case {
        const char* name;
        SimBoardFaults board;
        int low, high, released; // pin 11 as the PC reads it
        std::uint16_t device_id; // the word at 0x2006, read as the program reads it
    };
    auto board = [](bool SimBoardFaults::*flag) {
        SimBoardFaults faults;
        faults.*flag = true;
        return faults;
    };
    const Case cases[] = {
        {"good", {}, 0, 1, 1, 0x0F82},
        {"data-in-open", board(&SimBoardFaults::data_in_open), 1, 1, 1, 0x3FFF},
        {"data-in-stuck-low", board(&SimBoardFaults::data_in_stuck_low), 0, 0, 0, 0x0000},
        {"data-out-open", board(&SimBoardFaults::data_out_open), 1, 1, 1, 0x3FFF},
        // The chip drives its answer push-pull: only the released clocks 1 and 16 read low,
        // and they carry no bit of the word.
        {"no-pull-up", board(&SimBoardFaults::no_pull_up), 0, 1, 0, 0x0F82},
        {"vpp-dead", board(&SimBoardFaults::vpp_dead), 0, 1, 1, 0x3FFF},
        {"vdd-dead", board(&SimBoardFaults::vdd_dead), 0, 1, 1, 0x3FFF},
    };
    for (const Case& c : cases) {
        SimOptions options;
        options.board = c.board;
        start(options);
        programmer_off();
        EXPECT_EQ(read_data_line(), c.low) << c.name;
        data_high();
        EXPECT_EQ(read_data_line(), c.high) << c.name;
        receive_mode();
        EXPECT_EQ(read_data_line(), c.released) << c.name;
        programmer_off();

        enter_programming();
        const bool powered = !c.board.vpp_dead && !c.board.vdd_dead && !c.board.data_out_open;
        EXPECT_EQ(sim->in_programming_mode(), powered) << c.name;
        send_command(CMD_LOAD_CONFIG);
        send_data(0x3FFF);
        increment(6);
        EXPECT_EQ(read_program(), c.device_id) << c.name;
        programmer_off();
        // Pin 14 not wired leaves the data line high at power-up, which the chip takes as
        // no programming mode; the other faults leave the program without fault.
        EXPECT_EQ(sim->violation_count(), c.board.data_out_open ? 1u : 0u)
            << c.name << diagnostics();
    }
}

TEST_F(SimBenchFaults, ClockingWithTheChipUnpoweredIsHarmless)
{
    programmer_off();
    send_command(CMD_LOAD_PROGRAM_DATA);
    send_data(0x0000);
    send_command(CMD_BEGIN_PROGRAMMING);
    send_command(CMD_BULK_ERASE_PROGRAM);
    pause_ms(20);
    EXPECT_EQ(read_program(), 0x3FFF) << "nothing answers";
    EXPECT_EQ(sim->program_word(0x3FF), 0x3440);
    EXPECT_EQ(sim->violation_count(), 0u);
    EXPECT_FALSE(sim->any_supply_on());
}

} // namespace
