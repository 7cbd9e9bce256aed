// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// --check-board: the programmer tested line by line, the socket empty. First what the PC can
// see by itself (the data line's loop from pin 14 through the board to pin 11, and its
// pull-up); then, for an operator with a meter, each supply and line held in turn; then, if
// wished, a chip identified in ten power cycles.
#include "chip/identify_chip.h"
#include "link/port_lines.h"
#include "link/power.h"
#include "os/console.h"
#include "os/process.h"
#include "port/port.h"
#include "run/dialogue.h"
#include "run/operations/operations.h"
#include "run/session.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The parts that failed, as the summary names them.
std::vector<std::string> failures;
// The three parts of the check, for the last line: those that passed, and those that did not
// run, each with how to run it.
std::vector<std::string> passed;
std::vector<std::string> not_checked;

const char* const DATA_LINE_PART = "the data line";
const char* const METER_PART = "VPP, VDD, the clock and the data line with a meter";
const char* const CHIP_PART = "a chip's contact in the socket";

// Runs a part that can fail: it passed when it adds no failure.
void run_part(const char* name, void (*part)())
{
    const std::size_t before = failures.size();
    part();
    if (failures.size() == before) {
        passed.emplace_back(name);
    }
}

// One line a check: "ok", or what was seen and what it means. A check that fails only by a
// fault that a line above names has no meaning and no part of its own (nullptr).
void report(const char* check, bool ok, const char* seen, const char* meaning, const char* part)
{
    if (ok) {
        console_print("%s: ok\r\n", check);
    } else if (meaning == nullptr) {
        console_print("%s: %s, as above.\r\n", check, seen);
    } else {
        console_print("%s: %s. %s.\r\n", check, seen, meaning);
    }
    if (!ok && part != nullptr) {
        failures.emplace_back(part);
    }
}

// With the direction on "send" the PC drives the data line through pin 14 and reads it back
// on pin 11; on "receive" nobody drives it and the pull-up must hold it high. The clock stays
// low and both supplies off throughout.
// Returns whether pin 11 read low however the line was set: a short, or a chip in the socket
// (in backwards, say) holding it.
bool check_data_loop()
{
    console_print("The data line, the socket empty, VPP and VDD off, the clock low:\r\n");
    programmer_off(); // send, pin 14 low
    const bool low_reads_high = read_data_line() == 1;
    data_high();
    const bool high_reads_high = read_data_line() == 1;
    receive_mode();
    const bool released_reads_high = read_data_line() == 1;
    programmer_off();

    const char* const see_above = nullptr;
    if (high_reads_high) {
        report("Pin 14 low, pin 11 should read low", !low_reads_high, "reads high",
               "Pin 11 is always high: it is not wired, or the data path from pin 14 is broken. "
               "Look at port pins 14 and 11, their wires to socket pin 7 (pin 13 on the 14-pin "
               "socket), and the port's mode (SPP)",
               "the data path: pin 14 of the port to socket pin 7 and back to pin 11");
    } else {
        report("Pin 14 low, pin 11 should read low", !low_reads_high, "reads high",
               "Pin 11 reads the opposite of pin 14: an inverter too many or too few on the "
               "data path",
               "the data path: an inverter between pin 14 and pin 11");
    }
    report("Pin 14 high, pin 11 should read high", high_reads_high, "reads low",
           low_reads_high ? see_above
                          : "Pin 11 is always low: a short to ground, or a chip in backwards. "
                            "Take any chip out and look for a short to ground at socket pin 7 "
                            "and port pin 11",
           low_reads_high ? nullptr : "the data line: a short to ground at pin 11 or socket pin 7");
    report("Line released, pin 11 should read high (the pull-up)", released_reads_high, "reads low",
           high_reads_high ? "The pull-up is missing: look at the resistor from socket pin 7 to "
                             "+5 V"
                           : see_above,
           high_reads_high ? "the data line's pull-up resistor" : nullptr);
    return !low_reads_high && !high_reads_high;
}

struct MeterStep {
    void (*set)();
    const char* prompt;
    const char* part; // what an answer "n" points to
};

void vdd_alone() { hold_supplies(false, true); }
void vpp_alone() { hold_supplies(true, false); }
void clock_up()
{
    programmer_off();
    clock_high();
}
void data_up()
{
    programmer_off();
    data_high();
}

const char* const CLOCK_PART = "the clock line: pin 1 of the port, its wire to socket pin 6";
const char* const DATA_PART = "the data line from the PC: pin 14 of the port, its wire to "
                              "socket pin 7";

const MeterStep METER_STEPS[] = {
    {vdd_alone,
     "VDD on: socket pin 1 should read about 5 V against pin 8. Press space if it does, n if "
     "not.",
     "the VDD switch: pin 2 of the port, its transistor"},
    {vpp_alone,
     "VPP on: socket pin 4 should read 12 to 13.5 V against pin 8. Press space if it does, n "
     "if not.",
     "the VPP switch: pin 16 of the port, its transistor"},
    {vdd_alone,
     "VPP off, VDD on: socket pin 4 should read about 0 V against pin 8. Press space if it "
     "does, n if not.",
     "the VPP switch: it does not switch off (its transistor, or pin 16 and pin 2 crossed)"},
    {clock_up,
     "Clock high: socket pin 6 should read about 5 V against pin 8. Press space if it does, n "
     "if not.",
     CLOCK_PART},
    {programmer_off,
     "Clock low: socket pin 6 should read about 0 V against pin 8. Press space if it does, n "
     "if not.",
     CLOCK_PART},
    {data_up,
     "Data high: socket pin 7 should read about 5 V against pin 8. Press space if it does, n "
     "if not.",
     DATA_PART},
    {programmer_off,
     "Data low: socket pin 7 should read about 0 V against pin 8. Press space if it does, n "
     "if not.",
     DATA_PART},
};

[[noreturn]] void stop_check()
{
    programmer_off();
    console_print("\r\nBoard check stopped: the programmer is off.\r\n");
    leave_process(1);
}

// One key: the end of the input ends the check as it ends every prompt.
int read_answer()
{
    port_flush(); // the lines held for the meter reach the pins before the operator looks
    const int key = console_read_key();
    if (key < 0) { // the input ended, or an ending came meanwhile
        abort_run();
    }
    return key;
}

// The meter part switches VDD on without VPP, which a chip must never get: it would run its
// program, and could drive its pins against the board's. A chip that answers an
// identification (VPP first, as programming mode wants it) is in the socket; the check stops
// until it is out.
void refuse_a_chip_in_the_socket()
{
    const std::uint16_t word = read_device_word();
    programmer_off();
    if (no_chip_answers(word)) {
        return;
    }
    console_print("A chip answers in the socket (ID %04X), and the meter part would switch VDD "
                  "on without VPP, which a chip must not get. Take the chip out and run the "
                  "check again.\r\n",
                  unsigned(word));
    console_print("Board check stopped: the programmer is off.\r\n");
    leave_process(1);
}

// Each step holds its lines until the operator answers; any key but space and n ends the
// check. A part is named once, however many of its steps failed.
void check_with_meter()
{
    console_print("\r\nWith a meter, the socket empty. The pins are those of the 8-pin socket; on "
                  "the 14-pin socket read\r\npin 14 for 8, 13 for 7 and 12 for 6.\r\n");
    for (const MeterStep& step : METER_STEPS) {
        step.set();
        console_print("%s ", step.prompt);
        const int key = read_answer();
        if (key != ' ' && key != 'n') {
            stop_check();
        }
        console_print("%s\r\n", key == ' ' ? "yes" : "no");
        if (key == 'n' && (failures.empty() || failures.back() != step.part)) {
            failures.emplace_back(step.part);
        }
    }
    programmer_off();
}

constexpr int IDENTIFICATIONS = 10;

// Every answer the same is a good contact; a name shows which chip answered.
void identify_ten_times(const ChipType* wanted)
{
    const std::size_t failures_before = failures.size();
    console_print("\r\nInsert a chip and press space to identify it %d times, any other key to "
                  "skip this. ",
                  IDENTIFICATIONS);
    if (read_answer() != ' ') {
        console_print("\r\n");
        not_checked.push_back(std::string(CHIP_PART) + " (press space at the chip prompt)");
        return;
    }
    console_print("\r\n");
    std::uint16_t words[IDENTIFICATIONS] = {};
    for (int i = 0; i < IDENTIFICATIONS; ++i) {
        console_print("\rIdentifying the chip, power cycle %d of %d... ", i + 1, IDENTIFICATIONS);
        words[i] = read_device_word();
    }
    programmer_off();
    console_print("Done\r\n");

    std::string answers;
    bool same = true;
    for (int i = 0; i < IDENTIFICATIONS; ++i) {
        int count = 0;
        bool first = true;
        for (int j = 0; j < IDENTIFICATIONS; ++j) {
            count += words[j] == words[i] ? 1 : 0;
            first = first && !(j < i && words[j] == words[i]);
        }
        same = same && words[i] == words[0];
        if (first) {
            char entry[32];
            std::snprintf(entry, sizeof entry, "%s%04X %d times", answers.empty() ? "" : ", ",
                          unsigned(words[i]), count);
            answers += entry;
        }
    }
    const ChipType* chip = chip_of_device_word(words[0]);
    if (!same) {
        console_print("The chip: the answers differ (%s): a loose contact in the socket or a "
                      "slow data line.\r\n",
                      answers.c_str());
        failures.emplace_back("the chip's contact in the socket, or a slow data line");
    } else if (no_chip_answers(words[0])) {
        console_print("The chip: no answer in %d power cycles (ID %04X): no chip, a chip in "
                      "backwards, or VPP or VDD not reaching it (pins 16 and 2 of the port, "
                      "their transistors).\r\n",
                      IDENTIFICATIONS, unsigned(words[0]));
        failures.emplace_back("the chip: no answer (the socket, VPP or VDD)");
    } else if (chip == nullptr) {
        console_print("The chip: an unknown type ID: %04X in all %d power cycles: a chip of "
                      "another kind, or a data line held low or losing bits.\r\n",
                      unsigned(words[0]), IDENTIFICATIONS);
        failures.emplace_back("the chip: an unknown type");
    } else {
        console_print("The chip: %s ID: %04X in all %d power cycles: the contact is good.\r\n",
                      chip->identified_as, unsigned(words[0]), IDENTIFICATIONS);
        if (wanted != nullptr && chip != wanted) {
            console_print("It is not the %s that --chip names.\r\n", wanted->name);
            failures.emplace_back("the chip: not the one --chip names");
        }
    }
    if (failures.size() == failures_before) {
        passed.emplace_back(CHIP_PART);
    }
}

} // namespace

void run_check_board(const CommandLine& line)
{
    open_session();
    const std::size_t failures_before = failures.size();
    const bool line_held_low = check_data_loop();
    if (failures.size() == failures_before) {
        passed.emplace_back(DATA_LINE_PART);
    }
    if (!console_input_is_terminal() || line.yes) {
        console_print("VPP, VDD and the clock cannot be seen from the port: run the check on a "
                      "terminal, without --yes, to hold each for a meter.\r\n");
        not_checked.push_back(std::string(METER_PART) + " (on a terminal, without --yes)");
    } else if (line_held_low) {
        // Whatever holds the line low may be a chip: VDD must not reach it alone.
        console_print("The meter part is left out: pin 11 reads low, as a chip in the socket "
                      "may hold it.\r\n");
        not_checked.push_back(std::string(METER_PART) + " (once pin 11 no longer reads low)");
    } else {
        refuse_a_chip_in_the_socket();
        run_part(METER_PART, check_with_meter);
    }
    if (!line.yes) {
        identify_ten_times(line.chip);
    } else {
        not_checked.push_back(std::string(CHIP_PART) + " (without --yes)");
    }
    programmer_off();
    if (failures.empty() && not_checked.empty()) {
        console_print("Board check passed.\r\n");
        leave_process(0);
    }
    if (!failures.empty()) {
        console_print("Board check failed:\r\n");
        for (const std::string& part : failures) {
            console_print("  %s\r\n", part.c_str());
        }
    }
    // The last line: what passed and what was not checked, so that no part left out reads as
    // passed.
    const auto joined = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const std::string& part : parts) {
            text += (text.empty() ? "" : "; ") + part;
        }
        return text;
    };
    std::string last;
    if (!passed.empty()) {
        last = "Passed: " + joined(passed);
    }
    if (!not_checked.empty()) {
        last += (last.empty() ? "Not checked: " : "; not checked: ") + joined(not_checked);
    }
    if (!last.empty()) {
        console_print("%s%s.\r\n", failures.empty() ? "Board check incomplete. " : "",
                      last.c_str());
    }
    // Nothing found wrong is no failure, however much was left out; the last line says what.
    leave_process(failures.empty() ? 0 : 1);
}
