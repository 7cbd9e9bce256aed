// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// --check-board on the simulated programmer with its board faults, through the real binary:
// the lines the PC checks itself, the meter part on a terminal, a chip identified ten times;
// and what the ordinary operations make of a faulty board.
#include "support/chip_memory.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/vcd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string LOOP_HEAD =
    "The data line, the socket empty, VPP and VDD off, the clock low:\r\n";
const std::string LOW_OK = "Pin 14 low, pin 11 should read low: ok\r\n";
const std::string HIGH_OK = "Pin 14 high, pin 11 should read high: ok\r\n";
const std::string RELEASED_OK = "Line released, pin 11 should read high (the pull-up): ok\r\n";
const std::string NOT_MEASURED =
    "VPP, VDD and the clock cannot be seen from the port: run the "
    "check on a terminal, without --yes, to hold each for a meter.\r\n";
const std::string PASSED = "Board check passed.\r\n";
// The last line when the data line is all that ran (a pipe, or --yes).
const std::string METER_NOT_CHECKED =
    "VPP, VDD, the clock and the data line with a meter (on a terminal, without --yes)";
std::string only_the_data_line(const std::string& chip_part)
{
    return "Board check incomplete. Passed: the data line; not checked: " + METER_NOT_CHECKED +
           "; a chip's contact in the socket (" + chip_part + ").\r\n";
}

const std::string ALWAYS_HIGH =
    "Pin 14 low, pin 11 should read low: reads high. Pin 11 is always high: it is not wired, or "
    "the data path from pin 14 is broken. Look at port pins 14 and 11, their wires to socket "
    "pin 7 (pin 13 on the 14-pin socket), and the port's mode (SPP).\r\n";
const std::string ALWAYS_LOW =
    "Pin 14 high, pin 11 should read high: reads low. Pin 11 is always low: a short to ground, "
    "or a chip in backwards. Take any chip out and look for a short to ground at socket pin 7 "
    "and port pin 11.\r\n"
    "Line released, pin 11 should read high (the pull-up): reads low, as above.\r\n";

// What a terminal shows of the program's "\r\n".
std::string on_terminal(const std::string& text)
{
    std::string shown;
    for (const char c : text) {
        shown += c == '\n' ? "\r\n" : std::string(1, c);
    }
    return shown;
}

std::string after(const std::string& text, const std::string& head)
{
    const std::size_t at = text.find(head);
    return at == std::string::npos ? "(no \"" + head + "\" in)\n" + text : text.substr(at);
}

// The automatic part alone (--yes): one line a check, the diagnosis where one fails, and the
// faulty part in the summary. The supplies cannot be seen from the port: a dead switch passes.
TEST(CheckBoard, TheDataLoopNamesEachFaultOfTheBoard)
{
    const std::string data_path =
        "Board check failed:\r\n  the data path: pin 14 of the port to socket pin 7 and back to "
        "pin 11\r\n";
    struct Case {
        const char* board;
        const char* chip;
        std::string lines;
        std::string result;
    };
    const Case cases[] = {
        {"", "none", LOW_OK + HIGH_OK + RELEASED_OK, PASSED},
        {"data-in-open", "none", ALWAYS_HIGH + HIGH_OK + RELEASED_OK, data_path},
        {"data-out-open", "none", ALWAYS_HIGH + HIGH_OK + RELEASED_OK, data_path},
        {"data-in-stuck-low", "none", LOW_OK + ALWAYS_LOW,
         "Board check failed:\r\n  the data line: a short to ground at pin 11 or socket pin 7\r\n"},
        // A dead chip left in the socket holds the line low just the same.
        {"", "stuck-low", LOW_OK + ALWAYS_LOW,
         "Board check failed:\r\n  the data line: a short to ground at pin 11 or socket pin 7\r\n"},
        {"no-pull-up", "none",
         LOW_OK + HIGH_OK +
             "Line released, pin 11 should read high (the pull-up): reads low. The pull-up is "
             "missing: look at the resistor from socket pin 7 to +5 V.\r\n",
         "Board check failed:\r\n  the data line's pull-up resistor\r\n"},
        {"data-in-open,no-pull-up", "none", ALWAYS_HIGH + HIGH_OK + RELEASED_OK, data_path},
        {"vpp-dead", "none", LOW_OK + HIGH_OK + RELEASED_OK, PASSED},
        {"vdd-dead", "12F629", LOW_OK + HIGH_OK + RELEASED_OK, PASSED},
    };
    // Nothing but the data line runs with --yes: no board passes the whole check so, and
    // the last line says what was not checked.
    for (const Case& c : cases) {
        const ProgramResult r =
            run_program({{"--check-board", "--yes"},
                         {{"VIZEZORO_SIM_BOARD", c.board}, {"VIZEZORO_SIM_CHIP", c.chip}},
                         ""});
        const std::string last = c.result == PASSED
                                     ? only_the_data_line("without --yes")
                                     : c.result + "Not checked: " + METER_NOT_CHECKED +
                                           "; a chip's contact in the socket (without --yes).\r\n";
        EXPECT_EQ(after(r.out, LOOP_HEAD), LOOP_HEAD + c.lines + NOT_MEASURED + last) << c.board;
        EXPECT_EQ(r.status, c.result == PASSED ? 0 : 1) << c.board;
        expect_clean_bench(r.err);
    }
}

// The chip part, with its key from a pipe: ten power cycles, ten identical answers or none.
TEST(CheckBoard, AChipIdentifiedTenTimesShowsTheContactOrTheSupplies)
{
    const std::string no_answer =
        "The chip: no answer in 10 power cycles (ID 3FFF): no chip, a chip in backwards, or VPP "
        "or VDD not reaching it (pins 16 and 2 of the port, their transistors).\r\n"
        "Board check failed:\r\n  the chip: no answer (the socket, VPP or VDD)\r\n";
    struct Case {
        const char* chip;
        const char* board;
        std::vector<std::string> args;
        std::string result;
    };
    const Case cases[] = {
        {"12F629",
         "",
         {},
         "The chip: a PICF12F629 ID: 0F82 in all 10 power cycles: the contact is good.\r\n" +
             PASSED},
        {"16F676",
         "",
         {"--chip", "pic16f676"},
         "The chip: a PIC16F676 ID: 10E3 in all 10 power cycles: the contact is good.\r\n" +
             PASSED},
        {"16F630",
         "",
         {"--chip", "12F629"},
         "The chip: a PIC16F630 ID: 10C7 in all 10 power cycles: the contact is good.\r\n"
         "It is not the PIC12F629 that --chip names.\r\n"
         "Board check failed:\r\n  the chip: not the one --chip names\r\n"},
        {"12F629", "vpp-dead", {}, no_answer},
        {"12F629", "vdd-dead", {}, no_answer},
        {"0x1234",
         "",
         {},
         "The chip: an unknown type ID: 1234 in all 10 power cycles: a chip of another kind, "
         "or a data line held low or losing bits.\r\n"
         "Board check failed:\r\n  the chip: an unknown type\r\n"},
    };
    std::string progress;
    for (int i = 1; i <= 10; ++i) {
        progress += format("\rIdentifying the chip, power cycle %d of 10... ", i);
    }
    const std::string ask =
        "\r\nInsert a chip and press space to identify it 10 times, any other key to skip this. ";
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--check-board"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult r = run_program(
            {args, {{"VIZEZORO_SIM_BOARD", c.board}, {"VIZEZORO_SIM_CHIP", c.chip}}, " "});
        // From a pipe the meter part cannot run: the last line says so, whatever the chip did.
        const bool passed = c.result.ends_with(PASSED);
        const std::string result =
            passed
                ? c.result.substr(0, c.result.size() - PASSED.size()) +
                      "Board check incomplete. Passed: the data line; a chip's contact in "
                      "the socket; not checked: " +
                      METER_NOT_CHECKED + ".\r\n"
                : c.result + "Passed: the data line; not checked: " + METER_NOT_CHECKED + ".\r\n";
        EXPECT_EQ(after(r.out, NOT_MEASURED),
                  NOT_MEASURED + ask + "\r\n" + progress + "Done\r\n" + result)
            << c.chip << " " << c.board;
        EXPECT_EQ(r.status, passed ? 0 : 1) << c.chip;
        expect_clean_bench(r.err);
    }

    // Any other key skips the chip, and the last line says that it was not checked.
    ProgramResult r = run_program({{"--check-board"}, {}, "x"});
    EXPECT_EQ(after(r.out, NOT_MEASURED),
              NOT_MEASURED + ask + "\r\n" + only_the_data_line("press space at the chip prompt"));
    EXPECT_EQ(r.status, 0);
    // Input that ends there ends the check as it ends every other prompt.
    r = run_program({{"--check-board"}, {}, ""});
    EXPECT_EQ(after(r.out, NOT_MEASURED), NOT_MEASURED + ask + "\r\nAborting\r\n");
    EXPECT_EQ(r.status, 1);
    expect_clean_bench(r.err);
}

const char* const METER_PROMPTS[] = {
    "VDD on: socket pin 1 should read about 5 V against pin 8. Press space if it does, n if not.",
    "VPP on: socket pin 4 should read 12 to 13.5 V against pin 8. Press space if it does, n if "
    "not.",
    "VPP off, VDD on: socket pin 4 should read about 0 V against pin 8. Press space if it does, "
    "n if not.",
    "Clock high: socket pin 6 should read about 5 V against pin 8. Press space if it does, n if "
    "not.",
    "Clock low: socket pin 6 should read about 0 V against pin 8. Press space if it does, n if "
    "not.",
    "Data high: socket pin 7 should read about 5 V against pin 8. Press space if it does, n if "
    "not.",
    "Data low: socket pin 7 should read about 0 V against pin 8. Press space if it does, n if "
    "not.",
};

// The levels that the connector holds, from the trace: each state that lasted 40 ms or more
// (the time the test waits at each prompt), as "VPP VDD clock data" with 1 = on / high.
std::vector<std::string> held_states(const std::string& trace)
{
    const Vcd vcd = parse_vcd(trace);
    std::map<std::string, int> level = vcd.initial;
    std::vector<std::string> states;
    std::uint64_t since = 0;
    auto state = [&] {
        return format("%d %d %d %d", 1 - level["supply_1"], 1 - level["supply_2"], level["clock"],
                      level["data_out"]);
    };
    for (std::size_t i = 0; i <= vcd.changes.size(); ++i) {
        const std::uint64_t t = i < vcd.changes.size() ? vcd.changes[i].t : vcd.last_time;
        if (t - since >= 40000000 && (states.empty() || states.back() != state())) {
            states.push_back(state());
        }
        if (i < vcd.changes.size()) {
            level[vcd.changes[i].wire] = vcd.changes[i].level;
            since = t;
        }
    }
    return states;
}

// On a terminal each line is held as its prompt says until a key: space for yes, n for no.
// The answers name the faulty parts; the pins held are read back from the trace.
TEST(CheckBoard, TheMeterPartHoldsEachLineUntilItsKey)
{
    struct Case {
        const char* name;
        std::string answers; // one key a prompt
        std::string result;
    };
    const Case cases[] = {
        {"all as said", "       ",
         "Board check incomplete. Passed: the data line; VPP, VDD, the clock and the data line "
         "with a meter; not checked: a chip's contact in the socket (press space at the chip "
         "prompt).\r\n"},
        {"VPP and the clock", " n  n  ",
         "Board check failed:\r\n  the VPP switch: pin 16 of the port, its transistor\r\n"
         "  the clock line: pin 1 of the port, its wire to socket pin 6\r\n"
         "Passed: the data line; not checked: a chip's contact in the socket (press space at "
         "the chip prompt).\r\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string errors = dir.file("errors");
        PtySession pty({"--check-board"},
                       {{"VIZEZORO_SIM_CHIP", "none"},
                        {"VIZEZORO_SIM_REALTIME", "1"},
                        {"VIZEZORO_SIM_TRACE", dir.file("pins.vcd")}},
                       errors);
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            ASSERT_TRUE(pty.wait_for(METER_PROMPTS[i])) << pty.screen();
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            pty.type(c.answers.substr(i, 1));
        }
        ASSERT_TRUE(pty.wait_for("to skip this. "));
        pty.type("x");
        EXPECT_EQ(pty.finish(), c.result.starts_with("Board check incomplete") ? 0 : 1) << c.name;
        std::string shown;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            shown += std::string(METER_PROMPTS[i]) + (c.answers[i] == ' ' ? " yes" : " no") +
                     on_terminal("\r\n");
        }
        // The terminal shows each "\r\n" as "\r\r\n".
        EXPECT_NE(pty.screen().find(shown), std::string::npos) << c.name << pty.screen();
        EXPECT_TRUE(pty.screen().ends_with(on_terminal(c.result))) << pty.screen();
        expect_clean_bench(read_file(errors));
        // First a chip is looked for, VPP and VDD on as programming mode has them; then each
        // line as its prompt holds it.
        const std::vector<std::string> expected = {"1 1 0 0", "0 1 0 0", "1 0 0 0", "0 1 0 0",
                                                   "0 0 1 0", "0 0 0 0", "0 0 0 1", "0 0 0 0"};
        std::vector<std::string> held = held_states(read_file(dir.file("pins.vcd")));
        // The programmer off before the check begins, as long as the start takes.
        if (!held.empty() && held.front() == "0 0 0 0") {
            held.erase(held.begin());
        }
        EXPECT_EQ(held, expected) << c.name;
    }
}

// A key other than space or n, or Ctrl-C, ends the check at once with the programmer off.
TEST(CheckBoard, AnyOtherKeyOrCtrlCEndsTheMeterPart)
{
    for (const std::string key : {"q", "\x03"}) {
        TempDir dir;
        const std::string errors = dir.file("errors");
        PtySession pty({"--check-board"}, {{"VIZEZORO_SIM_CHIP", "none"}}, errors);
        ASSERT_TRUE(pty.wait_for(METER_PROMPTS[0]));
        pty.type(" ");
        ASSERT_TRUE(pty.wait_for(METER_PROMPTS[1]));
        pty.type(key); // VPP is on now
        EXPECT_EQ(pty.finish(), 1);
        EXPECT_TRUE(pty.screen().ends_with(
            key == "q" ? "\r\r\nBoard check stopped: the programmer is off.\r\r\n"
                       : "\r\r\nAborting\r\r\n"))
            << pty.screen();
        EXPECT_TRUE(same_settings(pty.initial_settings(), pty.settings()));
        expect_clean_bench(read_file(errors));
    }
}

// VDD alone, as the meter part holds it, must never reach a chip: one that answers in the
// socket stops the check before it, and a data line held low (which a chip may be holding)
// leaves the meter part out. No step switches VDD on without VPP then.
TEST(CheckBoard, AChipInTheSocketNeverGetsVddAlone)
{
    struct Case {
        const char* chip;
        const char* board;
        std::string shown; // what the screen shows after the data loop
        int status;
        bool chip_prompt; // the check goes on to the chip prompt, which "x" skips
    };
    const Case cases[] = {
        {"12F629", "",
         "A chip answers in the socket (ID 0F82), and the meter part would switch VDD on without "
         "VPP, which a chip must not get. Take the chip out and run the check again.\r\n"
         "Board check stopped: the programmer is off.\r\n",
         1, false},
        {"stuck-low", "",
         "The meter part is left out: pin 11 reads low, as a chip in the socket may hold it.\r\n",
         1, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string errors = dir.file("errors");
        PtySession pty({"--check-board"},
                       {{"VIZEZORO_SIM_CHIP", c.chip}, {"VIZEZORO_SIM_BOARD", c.board}}, errors);
        if (c.chip_prompt) {
            ASSERT_TRUE(pty.wait_for("to skip this. ")) << pty.screen();
            pty.type("x");
        }
        EXPECT_EQ(pty.finish(), c.status) << c.chip;
        EXPECT_NE(pty.screen().find(on_terminal(c.shown)), std::string::npos)
            << c.chip << pty.screen();
        EXPECT_EQ(pty.screen().find(METER_PROMPTS[0]), std::string::npos) << pty.screen();
        expect_clean_bench(read_file(errors));
    }
}

// The ordinary operations on a faulty board end as on the bench: no chip answers, or a line
// held low that the run will not trust; the chip keeps everything. Without its pull-up the
// board still works, as the chip drives its answers both ways.
TEST(CheckBoard, OrdinaryOperationsOnAFaultyBoardLeaveTheChipAlone)
{
    const std::string dead = "\rChip appears to be dead or not inserted in the programmer.\r\n";
    struct Case {
        const char* board;
        std::string ending;
        int status;
    };
    const Case cases[] = {
        {"data-in-open", dead, 1},
        {"data-out-open", dead, 1},
        {"vpp-dead", dead, 1},
        {"vdd-dead", dead, 1},
        {"data-in-stuck-low",
         "Test the programmer with an empty socket first: it must say that the chip is dead or "
         "not inserted.\r\n",
         1},
        {"no-pull-up", "Remove PIC from programmer then press spacebar. <spacebar>\r\n", 0},
    };
    const std::string image = source_path("examples/blink.hex");
    for (const Case& c : cases) {
        TempDir dir;
        const std::string memory = dir.write("chip.hex", hex_words(0x3FF, {0x3450}) + HEX_END);
        // The simulator writes the file in its own layout first, on a good board.
        ASSERT_EQ(run_program({{"--info", "-y"}, {{"VIZEZORO_SIM_MEMORY", memory}}, ""}).status, 0);
        const std::string before = read_file(memory);
        const ProgramResult r = run_program(
            {{image}, {{"VIZEZORO_SIM_BOARD", c.board}, {"VIZEZORO_SIM_MEMORY", memory}}, "y  x"});
        EXPECT_TRUE(r.out.ends_with(c.ending)) << c.board << ": " << r.out;
        EXPECT_EQ(r.status, c.status) << c.board;
        EXPECT_NE(r.err.find("supplies off"), std::string::npos) << r.err;
        if (c.status != 0) {
            EXPECT_EQ(read_file(memory), before) << c.board;
        } else {
            EXPECT_EQ(read_chip_memory(memory).program[0x3FF], 0x3450);
        }
    }
}

} // namespace
