// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The program run for production through the real binary on the simulated programmer, with
// chips swapped through the simulated socket's file as an operator swaps them: chip after
// chip with a key or as each is inserted, a serial number in each, a line of the log for
// each, several boards sharing one serial file and one log.
#include "support/chip_memory.h"
#include "support/production_bench.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/running_program.h"
#include "support/small_file_system.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string PROGRAM = hex_words(0, {0x2805, 0x0000, 0x3FFF, 0x0009, 0x0BAD}) +
                            hex_words(0x2007, {0x3FE4}) + hex_eeprom(0, {0x12, 0x34}) + HEX_END;

// What sha256sum says of a file.
std::string sha256sum(const std::string& path)
{
    std::string digest;
    if (FILE* pipe = popen(("sha256sum '" + path + "'").c_str(), "r")) {
        char text[65] = {};
        if (std::fread(text, 1, 64, pipe) == 64) {
            digest = text;
        }
        pclose(pipe);
    }
    return digest;
}

class Production : public ::testing::Test {
protected:
    TempDir dir;
    std::string socket = dir.file("socket");
    std::string serials = dir.file("serials");
    std::string log = dir.file("log.jsonl");
    std::string program = dir.write("program.hex", PROGRAM);

    std::map<std::string, std::string> env(const std::string& socket_file) const
    {
        return board_env(dir, socket_file);
    }
};

// As each chip is inserted: three chips, each with its own calibration, swapped through the
// socket; each gets the program, keeps its calibration and holds the next serial number.
TEST_F(Production, OnInsertProgramsEachChipAsItComes)
{
    put_in_socket(socket, "none");
    RunningProgram board(
        {{"-y", "-f", "--repeat", "--on-insert", "--count", "3", "--serial-at", "ids",
          "--serial-file", serials, "--serial", "0x0100", "--log", log, program},
         env(socket),
         ""});
    for (unsigned k = 1; k <= 3; ++k) {
        dir.write("chip" + std::to_string(k) + ".hex", own_chip(0x40 + k, k % 3));
        ASSERT_TRUE(board.wait_for("Waiting for a chip...\r\n", k)) << board.out();
        put_in_socket(socket, "12F629 chip" + std::to_string(k) + ".hex");
        ASSERT_TRUE(board.wait_for("Remove the chip.\r\n", k)) << board.out();
        put_in_socket(socket, "none");
    }
    const ProgramResult r = board.finish();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.out.ends_with("Chip 3: passed, serial 258 (0x0102)\r\nRemove the chip.\r\n"
                                "Chips: 3 passed, 0 failed, 3 in all. Logged in " +
                                log + ".\r\n"))
        << r.out;
    EXPECT_EQ(r.err.find("violation:"), std::string::npos) << r.err;
    for (unsigned k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NE(r.out.find("Chip " + std::to_string(k) + ": passed, serial " +
                             std::to_string(0xFF + k) + format(" (0x%04X)", 0xFF + k)),
                  std::string::npos);
        const ChipMemory chip = read_chip_memory(dir.file("chip" + std::to_string(k) + ".hex"));
        EXPECT_EQ(chip.program[0], 0x2805);
        EXPECT_EQ(chip.program[4], 0x0BAD);
        EXPECT_EQ(chip.program[0x3FF], 0x3440 + k) << "the chip's own calibration";
        EXPECT_EQ(chip.config & 0x3000u, (k % 3) << 12) << "the chip's own bandgap bits";
        EXPECT_EQ(serial_in_ids(chip), 0xFF + k);
        EXPECT_EQ(chip.eeprom[1], 0x34);
    }
    EXPECT_EQ(read_file(serials), "259\n");
    const auto lines = log_lines(log);
    ASSERT_EQ(lines.size(), 3u);
    for (unsigned k = 1; k <= 3; ++k) {
        const auto& line = lines[k - 1];
        EXPECT_TRUE(std::regex_match(line.at("time"),
                                     std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-9:]{8}Z")));
        EXPECT_EQ(line.at("port"), "sim");
        EXPECT_EQ(line.at("chip"), "PIC12F629");
        EXPECT_EQ(line.at("device_id"), "0F80");
        EXPECT_EQ(line.at("revision"), "2");
        EXPECT_EQ(line.at("osccal"), format("%04X", 0x3440 + k));
        EXPECT_EQ(line.at("bandgap"), std::to_string(k % 3));
        EXPECT_EQ(line.at("serial"), std::to_string(0xFF + k));
        EXPECT_EQ(line.at("file"), program);
        EXPECT_EQ(line.at("result"), "passed");
        EXPECT_EQ(line.at("message"), "null");
        EXPECT_TRUE(std::regex_match(line.at("seconds"), std::regex("[0-9]+\\.[0-9]{3}")));
        EXPECT_EQ(line.at("file_sha256"), sha256sum(program));
        // The chip's CRC-32 (its serial number in) and checksum, as --info reads them.
        const ProgramResult info =
            run_program({{"-y", "--info"},
                         {{"VIZEZORO_SIM_MEMORY", dir.file("chip" + std::to_string(k) + ".hex")}},
                         ""});
        EXPECT_NE(info.out.find("Chip CRC-32: " + line.at("crc32") + "\r\n"), std::string::npos)
            << line.at("crc32") << info.out;
        EXPECT_NE(info.out.find("Chip checksum: " + line.at("checksum") + "\r\n"),
                  std::string::npos)
            << line.at("checksum") << info.out;
    }
    EXPECT_NE(lines[0].at("crc32"), lines[1].at("crc32")) << "the serial number is in it";
}

// A chip left in the socket after its run is not taken for the next one: the loop waits
// until the socket is empty, however long that takes, before it waits for a chip.
TEST_F(Production, AChipLeftInTheSocketIsNotProgrammedAgain)
{
    put_in_socket(socket, "none");
    dir.write("serials", "10\n");
    dir.write("first.hex", own_chip(0x41, 1));
    dir.write("second.hex", own_chip(0x42, 1));
    RunningProgram board({{"-y", "-f", "--repeat", "--on-insert", "--count", "2", "--serial-at",
                           "ids", "--serial-file", serials, program},
                          env(socket),
                          ""});
    ASSERT_TRUE(board.wait_for("Waiting for a chip...\r\n")) << board.out();
    put_in_socket(socket, "12F629 first.hex");
    ASSERT_TRUE(board.wait_for("Remove the chip.\r\n")) << board.out();
    // Several looks at the socket, the chip still in it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    put_in_socket(socket, "none");
    ASSERT_TRUE(board.wait_for("Waiting for a chip...\r\n", 2)) << board.out();
    put_in_socket(socket, "12F629 second.hex");
    const ProgramResult r = board.finish();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Chip 1: passed, serial 10 (0x000A)\r\nRemove the chip.\r\nWaiting for "
                         "a chip...\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Chip 2: passed, serial 11 (0x000B)\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(serial_in_ids(read_chip_memory(dir.file("first.hex"))), 10u);
    EXPECT_EQ(serial_in_ids(read_chip_memory(dir.file("second.hex"))), 11u);
    EXPECT_EQ(read_file(serials), "12\n");
}

// On the simulated programmer without a socket file the chip never leaves: the wait for its
// removal says so once and then keeps quiet, the looks at the socket printing nothing.
TEST_F(Production, AWaitThatCannotEndOnTheSimulatorSaysSoOnceAndKeepsQuiet)
{
    RunningProgram board(
        {{"-y", "-f", "--repeat", "--on-insert", program}, {{"XDG_STATE_HOME", dir.path()}}, ""});
    const std::string hint = "Without VIZEZORO_SIM_SOCKET the simulated socket never changes; "
                             "with it, a file says what it holds (ENVIRONMENT in the manual). "
                             "Ctrl-C ends the loop.\r\n";
    ASSERT_TRUE(board.wait_for(hint)) << board.out();
    // Half a dozen looks more.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    board.signal(SIGINT);
    const ProgramResult r = board.finish();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.out.ends_with("Chip 1: passed\r\nRemove the chip.\r\n" + hint +
                                "Chips: 1 passed, 0 failed, 1 in all.\r\n"))
        << r.out;
    // The chip's own run closes with its line; the looks, before it and after, with none.
    std::istringstream err(r.err);
    std::vector<std::string> sim_lines;
    for (std::string line; std::getline(err, line);) {
        if (line.starts_with("sim: ")) {
            sim_lines.push_back(line);
        }
    }
    ASSERT_EQ(sim_lines.size(), 1u) << r.err;
    EXPECT_TRUE(sim_lines[0].starts_with("sim: 0 violations, ")) << r.err;
}

// A chip swapped for the next faster than a look at the socket (no empty socket ever seen) is
// a new chip, as its calibration is another (its OSCCAL word, or only its bandgap bits, chips
// of one batch often sharing an OSCCAL value): it is programmed, and the chip just programmed
// never is again.
TEST_F(Production, AChipSwappedWithinALookIsANewChip)
{
    struct Case {
        unsigned osccal; // the second chip's calibration
        unsigned bandgap;
    };
    for (const Case c : {Case{0x42, 1}, Case{0x41, 2}}) {
        SCOPED_TRACE(c.bandgap);
        put_in_socket(socket, "none");
        dir.write("serials", "10\n");
        dir.write("first.hex", own_chip(0x41, 1));
        dir.write("second.hex", own_chip(c.osccal, c.bandgap));
        RunningProgram board({{"-y", "-f", "--repeat", "--on-insert", "--count", "2", "--serial-at",
                               "ids", "--serial-file", serials, program},
                              env(socket),
                              ""});
        ASSERT_TRUE(board.wait_for("Waiting for a chip...\r\n")) << board.out();
        put_in_socket(socket, "12F629 first.hex");
        ASSERT_TRUE(board.wait_for("Remove the chip.\r\n")) << board.out();
        put_in_socket(socket, "12F629 second.hex");
        const ProgramResult r = board.finish();
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("Chip 1: passed, serial 10 (0x000A)\r\nRemove the chip.\r\n"
                             "Another chip is in the socket.\r\n"),
                  std::string::npos)
            << r.out;
        EXPECT_TRUE(r.out.ends_with("Chip 2: passed, serial 11 (0x000B)\r\nRemove the "
                                    "chip.\r\nChips: 2 passed, 0 failed, 2 in all.\r\n"))
            << r.out;
        const ChipMemory second = read_chip_memory(dir.file("second.hex"));
        EXPECT_EQ(serial_in_ids(read_chip_memory(dir.file("first.hex"))), 10u);
        EXPECT_EQ(serial_in_ids(second), 11u);
        EXPECT_EQ(second.program[0x3FF], 0x3400 + c.osccal);
        EXPECT_EQ(second.config & 0x3000u, c.bandgap << 12);
        EXPECT_EQ(read_file(serials), "12\n");
    }
}

// A chip of no known type, and one other than --chip names, is reported and left alone; the
// loop waits for its removal and goes on with the next.
TEST_F(Production, AChipNotToProgramIsLeftAlone)
{
    put_in_socket(socket, "none");
    const std::string odd = dir.write("odd.hex", own_chip(0x50, 1));
    const ChipMemory before = read_chip_memory(odd);
    RunningProgram board({{"-y", "-f", "--repeat", "--on-insert", "--count", "1", "-p", "12F629",
                           "--log", log, program},
                          env(socket),
                          ""});
    const std::vector<std::pair<std::string, std::string>> chips = {
        {"0x1234 odd.hex", "The chip in the socket is of an unknown type (ID 1234), not the "
                           "PIC12F629 that --chip names. It was not touched.\r\nChip 1: refused, "
                           "nothing erased or written\r\n"},
        {"12F675 odd.hex", "The chip in the socket is a PIC12F675, not the PIC12F629 that --chip "
                           "names. It was not touched.\r\nChip 2: refused, nothing erased or "
                           "written\r\n"},
    };
    for (std::size_t k = 0; k < chips.size(); ++k) {
        ASSERT_TRUE(board.wait_for("Waiting for a chip...\r\n", k + 1)) << board.out();
        put_in_socket(socket, chips[k].first);
        ASSERT_TRUE(board.wait_for(chips[k].second + "Remove the chip.\r\n")) << board.out();
        put_in_socket(socket, "none");
    }
    ASSERT_TRUE(board.wait_for("Waiting for a chip...\r\n", 3)) << board.out();
    dir.write("good.hex", own_chip(0x44, 1));
    put_in_socket(socket, "12F629 good.hex");
    const ProgramResult r = board.finish();
    EXPECT_EQ(r.status, 1) << "two chips did not pass";
    EXPECT_TRUE(r.out.ends_with("Chip 3: passed\r\nRemove the chip.\r\nChips: 1 passed, 0 failed, "
                                "2 refused, 3 in all. Logged in " +
                                log + ".\r\n"))
        << r.out;
    expect_same_chip(read_chip_memory(odd), before);
    const auto lines = log_lines(log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].at("result"), "refused");
    EXPECT_EQ(lines[0].at("chip"), "null");
    EXPECT_EQ(lines[0].at("device_id"), "1220");
    EXPECT_EQ(lines[1].at("chip"), "PIC12F675");
    EXPECT_TRUE(lines[1].at("message").starts_with("The chip in the socket is a PIC12F675"));
    EXPECT_EQ(lines[2].at("result"), "passed");
}

// With a key between the chips, on a terminal: space goes on, q ends; Ctrl-C during a chip's
// run ends that chip as a single run ends, its calibration back, and then the loop.
TEST_F(Production, AKeyBetweenTheChipsAndCtrlCInOne)
{
    dir.write("chip1.hex", own_chip(0x41, 1));
    dir.write("chip2.hex", own_chip(0x42, 2));
    put_in_socket(socket, "12F629 chip1.hex");
    std::map<std::string, std::string> environment = env(socket);
    environment["VIZEZORO_SIM_REALTIME"] = "1";
    PtySession pty({"-y", "-f", "--repeat", "--log", log, program}, environment,
                   dir.file("errors"));
    ASSERT_TRUE(pty.wait_for("Insert the next chip and press space (q ends).")) << pty.screen();
    put_in_socket(socket, "12F629 chip2.hex");
    ASSERT_TRUE(pty.wait_for_key_read());
    const std::size_t chip_2 = pty.screen().size();
    pty.type(" ");
    ASSERT_TRUE(pty.wait_for("Burning program word 2 of 5", 20000, chip_2)) << pty.screen();
    pty.type("\x03"); // at no key read: the terminal makes it SIGINT, for the whole group
    EXPECT_EQ(pty.finish(), 1);
    const std::string screen = pty.screen();
    EXPECT_NE(screen.find("Chip 1: passed\r\r\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Aborting\r\r\nThe chip holds its calibration and part of " + program),
              std::string::npos)
        << screen;
    EXPECT_TRUE(screen.ends_with("Chip 2: aborted\r\r\nChips: 1 passed, 1 failed, 2 in all. "
                                 "Logged in " +
                                 log + ".\r\r\n"))
        << screen;
    EXPECT_EQ(read_chip_memory(dir.file("chip2.hex")).program[0x3FF], 0x3442);
    EXPECT_EQ(read_file(dir.file("errors")).find("violation:"), std::string::npos);
    const auto lines = log_lines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].at("result"), "aborted");

    // q at the wait ends the loop, every chip having passed.
    put_in_socket(socket, "12F629 chip1.hex");
    PtySession again({"-y", "-f", "--repeat", program}, env(socket));
    ASSERT_TRUE(again.wait_for("Insert the next chip and press space (q ends).")) << again.screen();
    ASSERT_TRUE(again.wait_for_key_read());
    again.type("q");
    EXPECT_EQ(again.finish(), 0);
    EXPECT_TRUE(again.screen().ends_with("Chips: 1 passed, 0 failed, 1 in all.\r\r\n"))
        << again.screen();
}

// Each place takes the series' numbers one after the other, chip after chip: bytes in the
// EEPROM and RETLW words most significant first, a digit in each user ID.
TEST_F(Production, EachPlaceTakesTheNextNumber)
{
    struct Case {
        std::vector<std::string> where;
        std::string extra; // what the file brings beside the program
    };
    const Case cases[] = {
        {{"--serial-at", "eeprom:0x10"}, ""},
        {{"--serial-at", "retlw:0x3F0", "--serial-bytes", "3"},
         hex_words(0x3F0, {0x3400, 0x3400, 0x3400})},
        {{"--serial-at", "ids"}, hex_words(0x2000, {1, 2, 3, 4})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where[1]);
        std::filesystem::remove(serials);
        const std::string file = dir.write(
            "serial.hex", PROGRAM.substr(0, PROGRAM.size() - HEX_END.size()) + c.extra + HEX_END);
        for (unsigned k = 0; k < 2; ++k) {
            const std::string memory =
                dir.write("chip" + std::to_string(k) + ".hex", own_chip(0x40 + k, 1));
            std::vector<std::string> args = {"-y", "--serial-file", serials, "--serial", "41000"};
            if (k == 1) {
                args.resize(3); // the series goes on from its file
            }
            args.insert(args.end(), c.where.begin(), c.where.end());
            args.push_back(file);
            const ProgramResult r = run_program(
                {args, {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", dir.path()}}, ""});
            ASSERT_EQ(r.status, 0) << r.out;
            expect_clean_bench(r);
            const unsigned number = 41000 + k; // 0xA028 + k
            const ChipMemory chip = read_chip_memory(memory);
            if (c.where[1] == "ids") {
                EXPECT_EQ(serial_in_ids(chip), number);
            } else if (c.where[1] == "eeprom:0x10") {
                EXPECT_EQ(chip.eeprom[0x10], number >> 8);
                EXPECT_EQ(chip.eeprom[0x11], number & 0xFFu);
                EXPECT_EQ(chip.eeprom[0], 0x12) << "the file's own bytes";
            } else {
                EXPECT_EQ(chip.program[0x3F0], 0x3400);
                EXPECT_EQ(chip.program[0x3F1], 0x34A0);
                EXPECT_EQ(chip.program[0x3F2], 0x3400 + (number & 0xFFu));
            }
            EXPECT_EQ(chip.program[0x3FF], 0x3440 + k);
        }
        EXPECT_EQ(read_file(serials), "41002\n");
    }
}

// What would give a number twice, or put one over code, is refused before the question, the
// chip untouched.
TEST_F(Production, ASerialThatCannotBeGivenIsRefusedFirst)
{
    const std::string memory = dir.write("chip.hex", own_chip(0x44, 1));
    const std::string before = read_file(memory);
    const std::string code =
        dir.write("code.hex", hex_words(0x3F0, {0x2805}) + hex_words(0x2007, {0x3FE4}) + HEX_END);
    dir.write("serials", "500\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--serial-at", "retlw:0x3F0", "--serial-file", serials, code},
         "The file's program word 0x3F0 is 2805, no RETLW (0x34NN): the serial number there "
         "(--serial-at retlw:0x3F0) would overwrite code. The chip has not been touched.\r\n"},
        {{"--serial-at", "retlw:0x3EF", "--serial-file", serials, code},
         "The file's program word 0x3F0 is 2805, no RETLW (0x34NN): the serial number there "
         "(--serial-at retlw:0x3EF) would overwrite code. The chip has not been touched.\r\n"},
        {{"--serial-at", "ids", "--serial-file", serials, "--serial", "499", program},
         "--serial 499 is below the next number of " + serials +
             ", 500: numbers from there on would go on two chips. The chip has not been "
             "touched.\r\n"},
        {{"--serial-at", "ids", "--serial-file", serials, "--serial-last", "499", program},
         "No serial number is left in " + serials +
             ": the next, 500, is past the last, 499. The chip has not been touched.\r\n"},
        {{"--serial-at", "ids", "--serial-file", dir.file("none"), program},
         "The serial file " + dir.file("none") +
             " does not exist: give --serial FIRST to begin the series. The chip has not been "
             "touched.\r\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "-y");
        const ProgramResult r = run_program(
            {args, {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", dir.path()}}, ""});
        EXPECT_TRUE(r.out.ends_with(c.message)) << r.out;
        EXPECT_EQ(r.out.find("Chip appears"), std::string::npos);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(memory), before);
    }
    EXPECT_EQ(read_file(serials), "500\n");
}

// A log that cannot be opened (here a folder) is refused before the question, the chip
// untouched: a run that logs nothing must not pass for one that did.
TEST_F(Production, ALogThatCannotBeOpenedIsRefusedFirst)
{
    const std::string memory = dir.write("chip.hex", own_chip(0x44, 1));
    const std::string before = read_file(memory);
    for (const bool repeat : {false, true}) {
        std::vector<std::string> args = {"-y", "--log", dir.path(), program};
        if (repeat) {
            args.insert(args.begin(), "--repeat");
        }
        const ProgramResult r = run_program(
            {args, {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", dir.path()}}, ""});
        EXPECT_TRUE(r.out.ends_with("The production log " + dir.path() +
                                    " cannot be written: Is a directory. No chip has "
                                    "been touched.\r\n"))
            << r.out;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(memory), before);
    }
}

// How the loop and a single production run end, each with its line in the log: --count
// reached ends the loop at once, no key asked for; a chip that fails after its erase is a
// failure, where it failed named, and the end of the input at the key ends the loop; a socket
// with no chip is refused, logged by what the run said of it.
TEST_F(Production, HowALoopAndASingleRunEnd)
{
    const std::string memory = dir.write("chip.hex", own_chip(0x41, 1));
    const std::string failed = "Failed at program word 0x001. The chip holds its calibration and "
                               "part of " +
                               program + "; program it again: vizezoro --fast --log " + log + " " +
                               program + "\r\n";
    struct Case {
        std::vector<std::string> args;
        std::string fault;
        int status;
        std::string ending;
        std::string result;
        std::string message; // the log's, where it is not the failure's
    };
    const std::string no_chip = "Chip appears to be dead or not inserted in the programmer.";
    const Case cases[] = {
        {{"--repeat", "--count", "1"},
         "",
         0,
         "Chip 1: passed\r\nChips: 1 passed, 0 failed, 1 in all. Logged in " + log + ".\r\n",
         "passed",
         "null"},
        {{}, "empty socket", 1, "dead or not inserted in the programmer.\r\n", "refused", no_chip},
        {{"--repeat"},
         "program@0x001",
         1,
         failed +
             "Chip 1: failed at program word 0x001\r\nInsert the next chip and press space "
             "(q ends).\r\nChips: 0 passed, 1 failed, 1 in all. Logged in " +
             log + ".\r\n",
         "failed",
         ""},
        {{}, "program@0x001", 1, failed, "failed", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "a single run, " + c.fault : c.args.back());
        std::filesystem::remove(log);
        std::vector<std::string> args = {"-y", "-f", "--log", log};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(program);
        std::map<std::string, std::string> environment = {{"VIZEZORO_SIM_MEMORY", memory},
                                                          {"XDG_STATE_HOME", dir.path()}};
        if (c.fault == "empty socket") {
            put_in_socket(socket, "none");
            environment.erase("VIZEZORO_SIM_MEMORY");
            environment["VIZEZORO_SIM_SOCKET"] = socket;
        } else if (!c.fault.empty()) {
            environment["VIZEZORO_SIM_FAULT"] = c.fault;
        }
        const ProgramResult r = run_program({args, environment, ""});
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_TRUE(r.out.ends_with(c.ending)) << r.out;
        expect_clean_bench(r);
        const auto lines = log_lines(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].at("result"), c.result);
        EXPECT_EQ(lines[0].at("message"),
                  c.message.empty() ? failed.substr(0, failed.size() - 2) : c.message);
    }
}

// --serial may name the file's own next number, and --serial-last is the series' last: the
// loop gives both and then ends by itself. Each user ID holds its digit alone, whatever the
// file brings there.
TEST_F(Production, TheSeriesRunsToItsLastNumber)
{
    const std::string memory = dir.write("chip.hex", own_chip(0x41, 1));
    const std::string file =
        dir.write("ids.hex", PROGRAM.substr(0, PROGRAM.size() - HEX_END.size()) +
                                 hex_words(0x2000, {0x3FFF, 0x1234, 0x0AB0, 0x0001}) + HEX_END);
    dir.write("serials", "500\n");
    const ProgramResult r =
        run_program({{"-y", "-f", "--repeat", "--serial-at", "ids", "--serial-file", serials,
                      "--serial", "500", "--serial-last", "501", file},
                     {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", dir.path()}},
                     " "});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Chip 1: passed, serial 500 (0x01F4)\r\n"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("Chip 2: passed, serial 501 (0x01F5)\r\nThe loop ends: no serial "
                                "number is left in " +
                                serials +
                                ": the next, 502, is past the last, 501.\r\nChips: 2 passed, 0 "
                                "failed, 2 in all.\r\n"))
        << r.out;
    expect_clean_bench(r);
    EXPECT_EQ(read_file(serials), "502\n");
    EXPECT_EQ(read_chip_memory(memory).user_ids,
              (std::array<std::uint16_t, 4>{0x0, 0x1, 0xF, 0x5}));
}

// At the top of a one-byte range: in the EEPROM a number of all ones (FF) is what an erased
// cell reads, so the series ends one below it and says why; as RETLW words (34FF) it is given
// and verified like any other.
TEST_F(Production, AtTheTopOfARangeANumberOfAllOnesIsNeverTakenForErased)
{
    const std::string memory = dir.write("chip.hex", own_chip(0x41, 1));
    const std::string file =
        dir.write("retlw.hex", PROGRAM.substr(0, PROGRAM.size() - HEX_END.size()) +
                                   hex_words(0x3F0, {0x3400}) + HEX_END);
    struct Case {
        std::string place;
        std::string last_chip;
        std::string ending;
    };
    const Case cases[] = {
        {"eeprom:0x10", "Chip 1: passed, serial 254 (0xFE)\r\n",
         "The loop ends: no serial number is left in " + serials +
             ": the next, 255, is past the last, 254 (255 (0xFF) has every bit set, as erased "
             "EEPROM reads).\r\nChips: 1 passed, 0 failed, 1 in all.\r\n"},
        {"retlw:0x3F0", "Chip 2: passed, serial 255 (0xFF)\r\n",
         "The loop ends: no serial number is left in " + serials +
             ": the next, 256, is past the last, 255.\r\nChips: 2 passed, 0 failed, 2 in "
             "all.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        std::filesystem::remove(serials);
        const ProgramResult r =
            run_program({{"-y", "-f", "--repeat", "--serial-at", c.place, "--serial-bytes", "1",
                          "--serial-file", serials, "--serial", "254", file},
                         {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", dir.path()}},
                         "   "});
        EXPECT_NE(r.out.find(c.last_chip), std::string::npos) << r.out;
        EXPECT_TRUE(r.out.ends_with(c.ending)) << r.out;
        EXPECT_EQ(r.status, 0);
        expect_clean_bench(r);
        const ChipMemory chip = read_chip_memory(memory);
        if (c.place == "eeprom:0x10") {
            EXPECT_EQ(chip.eeprom[0x10], 0xFE);
            EXPECT_EQ(read_file(serials), "255\n");
        } else {
            EXPECT_EQ(chip.program[0x3F0], 0x34FF);
            EXPECT_EQ(read_file(serials), "256\n");
        }
    }
}

// The calibration record's line of a chip that got a serial number carries it; --info on such
// a chip names its own line by the number it holds, and of the many lines of chips with the
// same user IDs shows the newest few and where the others are.
TEST_F(Production, InfoFindsAChipsOwnLineByItsSerialNumber)
{
    constexpr unsigned CHIPS = 7;
    for (unsigned k = 0; k < CHIPS; ++k) {
        const std::string memory = dir.write(format("chip%u.hex", k), own_chip(0x40 + k, 1));
        std::vector<std::string> args = {"-y",    "--serial-at", "eeprom:0x10", "--serial-file",
                                         serials, program};
        if (k == 0) {
            args.insert(args.end() - 1, {"--serial", "5000"});
        }
        const ProgramResult r = run_program(
            {args, {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", dir.path()}}, ""});
        ASSERT_EQ(r.status, 0) << r.out;
    }
    const std::string record = dir.file("vizezoro/calibration.log");
    std::istringstream lines(read_file(record));
    unsigned k = 0;
    for (std::string line; std::getline(lines, line); ++k) {
        EXPECT_NE(line.find(format(" osccal=34%02X ", 0x40 + k)), std::string::npos) << line;
        EXPECT_NE(line.find(format(" serial=%u serial_at=eeprom:0x10/2 ", 5000 + k)),
                  std::string::npos)
            << line;
    }
    EXPECT_EQ(k, CHIPS);

    const ProgramResult r = run_program(
        {{"-y", "--info"},
         {{"VIZEZORO_SIM_MEMORY", dir.file("chip2.hex")}, {"XDG_STATE_HOME", dir.path()}},
         ""});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex("This chip's own line, by its serial number 5002 at EEPROM 0x10 to "
                          "0x11:\r\n  OSCCAL 0x3442, bandgap 1: [0-9T:Z-]+, programmed from " +
                          program + ", serial 5002\r\n")))
        << r.out;
    const std::size_t list = r.out.find("Calibration recorded for a chip with device ID 0F82");
    ASSERT_NE(list, std::string::npos) << r.out;
    std::string listed = r.out.substr(list);
    for (unsigned newest = CHIPS - 1, n = 0; n < 5; --newest, ++n) {
        const std::string value = format("  OSCCAL 0x34%02X, bandgap 1: ", 0x40 + newest);
        EXPECT_NE(listed.find(value), std::string::npos) << value << r.out;
    }
    EXPECT_EQ(listed.find("OSCCAL 0x3441"), std::string::npos) << r.out;
    EXPECT_NE(listed.find("  and 2 older values, in " + record + ".\r\n"), std::string::npos)
        << r.out;
}

// A number is taken under the serial file's lock: while another board holds it, the chip's
// run waits, and takes the number that board left in the file.
TEST_F(Production, ANumberIsTakenUnderTheSerialFilesLock)
{
    put_in_socket(socket, "none");
    dir.write("serials", "300\n");
    dir.write("chip.hex", own_chip(0x41, 1));
    RunningProgram board({{"-y", "-f", "--repeat", "--on-insert", "--count", "1", "--serial-at",
                           "ids", "--serial-file", serials, program},
                          env(socket),
                          ""});
    ASSERT_TRUE(board.wait_for("Waiting for a chip...\r\n")) << board.out();
    const int lock = open((serials + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    put_in_socket(socket, "12F629 chip.hex");
    ASSERT_TRUE(board.wait_for("Bandgap = 0x1\r\n")) << board.out();
    // The other board's turn: it takes 300 and leaves 301 while the chip's run waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    dir.write("serials.next", "301\n");
    std::filesystem::rename(dir.file("serials.next"), serials);
    close(lock);
    ASSERT_TRUE(board.wait_for("Remove the chip.\r\n")) << board.out();
    put_in_socket(socket, "none");
    const ProgramResult r = board.finish();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Chip 1: passed, serial 301 (0x012D)\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(serial_in_ids(read_chip_memory(dir.file("chip.hex"))), 301u);
    EXPECT_EQ(read_file(serials), "302\n");
}

// A line of the log that cannot be written (here past the file size limit, with SIGXFSZ
// ignored, as on a full disk) ends the loop with status 1: no chip is programmed without its
// line, and the chip's result and the count are shown all the same.
TEST_F(Production, ALogLineThatCannotBeWrittenEndsTheLoop)
{
    constexpr rlim_t LIMIT = 64 * 1024; // above any chip's memory file
    dir.write("log.jsonl", std::string(LIMIT, '\n'));
    const std::string memory = dir.write("chip.hex", own_chip(0x41, 1));
    const ProgramResult r =
        run_program({{"-y", "-f", "--repeat", "--log", log, program},
                     {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", dir.path()}},
                     " ",
                     {},
                     [] {
                         std::signal(SIGXFSZ, SIG_IGN);
                         const rlimit limit{LIMIT, LIMIT};
                         setrlimit(RLIMIT_FSIZE, &limit);
                     }});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(r.out.ends_with("The production log " + log +
                                " cannot be written: File too large. No further chip is "
                                "programmed without its line.\r\nChip 1: passed\r\nChips: 1 "
                                "passed, 0 failed, 1 in all.\r\n"))
        << r.out;
    expect_clean_bench(r);
    EXPECT_EQ(read_file(log).size(), LIMIT);
}

// The serial file on a full file system: its next number cannot be written, so the number is
// not taken. The chip is not touched (it would get a number the file still holds, and the next
// chip the same), the file keeps its number, and a loop ends there.
TEST_F(Production, ASerialNumberThatCannotBeWrittenIsNotGiven)
{
    const std::string full = dir.file("full");
    const SmallFileSystem small(full, "16k");
    if (!small.mounted()) {
        GTEST_SKIP() << SmallFileSystem::SKIPPED_BECAUSE;
    }
    const std::string full_serials = dir.write("full/serials", "300\n");
    {
        std::FILE* filler = std::fopen((full + "/filler").c_str(), "w");
        ASSERT_NE(filler, nullptr);
        const std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
               std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }
    const std::string memory = dir.write("chip.hex", own_chip(0x41, 1));
    const ChipMemory before_chip = read_chip_memory(memory);
    for (const bool repeat : {false, true}) {
        SCOPED_TRACE(repeat ? "a loop" : "a single run");
        std::vector<std::string> args = {"-y",         "--serial-at", "ids", "--serial-file",
                                         full_serials, "--log",       log,   program};
        if (repeat) {
            args.insert(args.begin(), {"--repeat", "--count", "2"});
        }
        const ProgramResult r = run_program(
            {args, {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", dir.path()}}, "  "});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("The serial file " + full_serials + " cannot be written: "),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("No space left on device. The chip has not been touched.\r\n"),
                  std::string::npos)
            << r.out;
        EXPECT_FALSE(std::regex_search(r.out, std::regex("Chip [0-9]+: passed"))) << r.out;
        expect_same_chip(read_chip_memory(memory), before_chip);
        EXPECT_EQ(read_file(full_serials), "300\n");
        expect_clean_bench(r);
    }
}

// The number is on the disk before the erase: a run killed outright during its chip (kill -9)
// never gives that number to another, and the killed program's chip run ends as any run
// ends, its calibration back.
TEST_F(Production, AKilledRunNeverGivesItsNumberTwice)
{
    const std::string memory = dir.write("chip.hex", own_chip(0x45, 2));
    std::map<std::string, std::string> environment = {{"VIZEZORO_SIM_MEMORY", memory},
                                                      {"XDG_STATE_HOME", dir.path()},
                                                      {"VIZEZORO_SIM_REALTIME", "1"}};
    RunningProgram killed({{"-y", "-f", "--serial-at", "ids", "--serial-file", serials, "--serial",
                            "77", "--log", log, program},
                           environment,
                           ""});
    ASSERT_TRUE(killed.wait_for("Bulk erasing chip... ")) << killed.out();
    const pid_t chip_run = chip_process_of(killed.pid());
    ASSERT_GT(chip_run, 0);
    killed.signal(SIGKILL);
    killed.finish();
    wait_until_gone(chip_run);
    EXPECT_EQ(read_file(serials), "78\n");
    ChipMemory chip = read_chip_memory(memory);
    EXPECT_EQ(chip.program[0x3FF], 0x3445) << "the calibration lost with the program";
    EXPECT_EQ(chip.config & 0x3000u, 0x2000u);

    environment.erase("VIZEZORO_SIM_REALTIME");
    const ProgramResult r =
        run_program({{"-y", "--serial-at", "ids", "--serial-file", serials, "--log", log, program},
                     environment,
                     ""});
    ASSERT_EQ(r.status, 0) << r.out;
    chip = read_chip_memory(memory);
    EXPECT_EQ(serial_in_ids(chip), 78u);
    EXPECT_EQ(chip.program[0x3FF], 0x3445);
    EXPECT_EQ(read_file(serials), "79\n");
}

// A chip whose own process is killed is logged as aborted with the number it spent, and the
// loop goes on: the next chip gets the next number.
TEST_F(Production, AKilledChipIsLoggedWithItsNumberAndTheLoopGoesOn)
{
    put_in_socket(socket, "none");
    dir.write("serials", "300\n");
    std::map<std::string, std::string> environment = env(socket);
    environment["VIZEZORO_SIM_REALTIME"] = "1";
    RunningProgram board({{"-y", "-f", "--repeat", "--on-insert", "--count", "1", "--serial-at",
                           "ids", "--serial-file", serials, "--log", log, program},
                          environment,
                          ""});
    dir.write("first.hex", own_chip(0x41, 1));
    dir.write("second.hex", own_chip(0x42, 1));
    ASSERT_TRUE(board.wait_for("Waiting for a chip...\r\n")) << board.out();
    put_in_socket(socket, "12F629 first.hex");
    ASSERT_TRUE(board.wait_for("Burning program word 2 of 5")) << board.out();
    const pid_t chip_run = chip_process_of(board.pid());
    ASSERT_GT(chip_run, 0);
    kill(chip_run, SIGKILL);
    ASSERT_TRUE(board.wait_for("Remove the chip.\r\n")) << board.out();
    put_in_socket(socket, "none");
    ASSERT_TRUE(board.wait_for("Waiting for a chip...\r\n", 2)) << board.out();
    put_in_socket(socket, "12F629 second.hex");
    const ProgramResult r = board.finish();
    EXPECT_NE(r.out.find("Chip 1: aborted, serial spent: 300 (0x012C)\r\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Chip 2: passed, serial 301 (0x012D)\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);
    const auto lines = log_lines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].at("result"), "aborted");
    EXPECT_EQ(lines[0].at("serial"), "300");
    EXPECT_TRUE(lines[0].at("message").starts_with(
        "the chip's run was ended by signal 9 after its erase had begun; its calibration was "
        "OSCCAL 0x3441, bandgap 1."))
        << lines[0].at("message");
    EXPECT_EQ(lines[1].at("serial"), "301");
    EXPECT_EQ(serial_in_ids(read_chip_memory(dir.file("second.hex"))), 301u);
}

// A chip swapped for another while the run waits between two of its steps (here for the
// serial file's lock, the first chip powered, so the swap shows at the erase's power-up): the
// run ends failed, naming the swap, before anything is erased or written; neither chip is
// touched, and the record keeps the calibration the run read from the first. Chips of one batch
// often share an OSCCAL value: one that differs only in its bandgap bits is another chip too.
TEST_F(Production, AChipSwappedBeforeTheEraseIsNeverPassed)
{
    struct Case {
        std::string second; // the chip put in in place of the first
        std::string swap;   // what tells it from the first
    };
    const Case cases[] = {
        {own_chip(0x42, 1), "its OSCCAL word reads 3442, not 3441"},
        {own_chip(0x41, 2), "its configuration word reads 21E4, not 11E4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.swap);
        dir.write("serials", "40\n");
        std::filesystem::remove(log);
        std::filesystem::remove(dir.file("vizezoro/calibration.log"));
        const std::string first = dir.write("first.hex", own_chip(0x41, 1));
        const std::string second = dir.write("second.hex", c.second);
        const ChipMemory first_before = read_chip_memory(first);
        const ChipMemory second_before = read_chip_memory(second);
        put_in_socket(socket, "none");
        RunningProgram board({{"-y", "-f", "--repeat", "--on-insert", "--serial-at", "ids",
                               "--serial-file", serials, "--log", log, program},
                              env(socket),
                              ""});
        ASSERT_TRUE(board.wait_for("Waiting for a chip...\r\n")) << board.out();
        const int lock = open((serials + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
        put_in_socket(socket, "12F629 first.hex");
        ASSERT_TRUE(board.wait_for("Bandgap = 0x1\r\n")) << board.out();
        put_in_socket(socket, "12F629 second.hex");
        close(lock);
        ASSERT_TRUE(board.wait_for("Remove the chip.\r\n")) << board.out();
        board.signal(SIGTERM);
        const ProgramResult r = board.finish();
        const std::string swapped =
            "The chip in the socket is not the chip this run began with: " + c.swap +
            ". Another chip was put in; nothing more is written "
            "to it.";
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(swapped + "\r\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Chip 1: failed, another chip was put in during its run, serial "
                             "spent: 40 (0x0028)\r\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("\r\nNeither chip has been erased or written.\r\nChip 1: failed"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find(": passed"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("violation:"), std::string::npos) << r.err;
        expect_same_chip(read_chip_memory(first), first_before);
        expect_same_chip(read_chip_memory(second), second_before);
        const auto lines = log_lines(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].at("result"), "failed");
        EXPECT_EQ(lines[0].at("message"), swapped + " Neither chip has been erased or written.");
        EXPECT_EQ(lines[0].at("osccal"), "3441");
        EXPECT_NE(read_file(dir.file("vizezoro/calibration.log")).find("osccal=3441 bandgap=1"),
                  std::string::npos);
    }
}

// The same swap after the erase, in the fixed run with no option at all: the chip put in
// keeps everything it held, the run never says it succeeded, and its last line tells what
// the first chip, erased, needs. (Whichever power-up the swap lands before, the OSCCAL
// write-back's or a later one, the chip put in is found before anything is written to it.)
TEST_F(Production, AChipSwappedAfterTheEraseIsNeverPassed)
{
    const std::string first = dir.write("first.hex", own_chip(0x41, 1));
    const std::string second = dir.write("second.hex", own_chip(0x42, 2));
    const ChipMemory second_before = read_chip_memory(second);
    put_in_socket(socket, "12F629 first.hex");
    std::map<std::string, std::string> environment = env(socket);
    environment["VIZEZORO_SIM_REALTIME"] = "1";
    RunningProgram run({{program}, environment, "y  x"});
    // The erase's last power-up is behind; the next one is the OSCCAL write-back's.
    ASSERT_TRUE(run.wait_for("Bulk erasing chip... Done\r\n")) << run.out();
    put_in_socket(socket, "12F629 second.hex");
    const ProgramResult r = run.finish();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("\r\nThe chip in the socket is not the chip this run began with: its "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("The first chip "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Programming Successful"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("violation:"), std::string::npos) << r.err;
    expect_same_chip(read_chip_memory(second), second_before);
    EXPECT_NE(read_file(dir.file("vizezoro/calibration.log")).find("osccal=3441 bandgap=1"),
              std::string::npos);
}

// The run of a chip killed outright (kill -9) after its erase began can restore nothing: the
// loop names the calibration the run reported before the erase and the command that writes
// it. Put back in the loop, that chip (its OSCCAL word erased) is refused, the record's
// calibration named; the printed command, run as printed, gives it back with the next number
// of the series and a line of the log, and keeps to the series' last number.
TEST_F(Production, AChipKilledInItsEraseWindowIsRefusedUntilItsCalibrationIsGiven)
{
    put_in_socket(socket, "none");
    dir.write("serials", "300\n");
    const std::string chip = dir.write("chip.hex", own_chip(0x41, 1));
    std::map<std::string, std::string> environment = env(socket);
    environment["VIZEZORO_SIM_REALTIME"] = "1";
    RunningProgram board({{"-y", "--repeat", "--on-insert", "--serial-at", "ids", "--serial-file",
                           serials, "--serial-last", "301", "--log", log, program},
                          environment,
                          ""});
    ASSERT_TRUE(board.wait_for("Waiting for a chip...\r\n")) << board.out();
    put_in_socket(socket, "12F629 chip.hex");
    // The erase is done; the write-back waits for its power cycle and its walk to 0x3FF.
    ASSERT_TRUE(board.wait_for("Burning OSCCAL word... ")) << board.out();
    const pid_t chip_run = chip_process_of(board.pid());
    ASSERT_GT(chip_run, 0);
    kill(chip_run, SIGKILL);
    ASSERT_TRUE(board.wait_for("Remove the chip.\r\n")) << board.out();
    EXPECT_EQ(read_chip_memory(chip).program[0x3FF], 0x3FFF) << "the calibration lost";
    const std::string command = "vizezoro --osccal 0x3441 --bandgap 1 --serial-at ids "
                                "--serial-file " +
                                serials + " --serial-last 301 --log " + log + " " + program;
    EXPECT_NE(board.out().find("Chip 1: aborted, serial spent: 300 (0x012C)\r\nthe chip's run was "
                               "ended by signal 9 after its erase had begun; its calibration was "
                               "OSCCAL 0x3441, bandgap 1. If it is lost, program it again with "
                               "the calibration given: " +
                               command + "\r\n"),
              std::string::npos)
        << board.out();

    put_in_socket(socket, "none");
    ASSERT_TRUE(board.wait_for("Waiting for a chip...\r\n", 2)) << board.out();
    put_in_socket(socket, "12F629 chip.hex");
    ASSERT_TRUE(board.wait_for("Remove the chip.\r\n", 2)) << board.out();
    board.signal(SIGTERM);
    const ProgramResult r = board.finish();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("The OSCCAL word reads 0x3FFF, an erased word: this chip lost its "
                         "calibration before. A production run does not program it without its "
                         "own: give it with --osccal 0x34NN and --bandgap N. Nothing has been "
                         "erased or written.\r\nThe calibration record's newest calibrations for "
                         "a chip with device ID 0F82 and user IDs 3FFF 3FFF 3FFF 3FFF: 0x3441 ("),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Chip 2: refused, nothing erased or written\r\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(read_chip_memory(chip).program[0x3FF], 0x3FFF);
    EXPECT_EQ(read_file(serials), "301\n") << "the refused chip took no number";

    // The command as printed, in bash, at the bench's prompts.
    const std::string bin = dir.file("bin");
    std::filesystem::create_directory(bin);
    std::filesystem::create_symlink(VIZEZORO_BINARY, bin + "/vizezoro");
    environment.erase("VIZEZORO_SIM_REALTIME");
    environment["PATH"] = bin;
    ProgramRun again{{"-c", command}, environment, "y  x"};
    again.binary = "/bin/bash";
    const ProgramResult put_back = run_program(again);
    EXPECT_EQ(put_back.status, 0) << put_back.out;
    const ChipMemory restored = read_chip_memory(chip);
    EXPECT_EQ(restored.program[0x3FF], 0x3441);
    EXPECT_EQ(restored.config & 0x3000u, 0x1000u);
    EXPECT_EQ(restored.program[4], 0x0BAD);
    EXPECT_EQ(serial_in_ids(restored), 301u);
    const auto lines = log_lines(log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].at("osccal"), "3441") << "the killed chip's calibration";
    EXPECT_NE(lines[0].at("message").find("--osccal 0x3441 --bandgap 1"), std::string::npos)
        << lines[0].at("message");
    EXPECT_EQ(lines[1].at("result"), "refused");
    // The refusal whole, as the chip's run reported it, not its last line alone.
    EXPECT_TRUE(lines[1].at("message").starts_with("The OSCCAL word reads 0x3FFF, an erased word"))
        << lines[1].at("message");
    EXPECT_NE(lines[1].at("message").find(". The calibration record's newest calibrations for a "
                                          "chip with device ID 0F82"),
              std::string::npos)
        << lines[1].at("message");
    EXPECT_EQ(lines[2].at("result"), "passed");
    EXPECT_EQ(lines[2].at("serial"), "301");

    // Run once more, the command gives no number past the series' last.
    const std::string restored_memory = read_file(chip);
    const ProgramResult past_the_last = run_program(again);
    EXPECT_EQ(past_the_last.status, 1) << past_the_last.out;
    EXPECT_NE(past_the_last.out.find("No serial number is left in " + serials +
                                     ": the next, 302, is past the last, 301."),
              std::string::npos)
        << past_the_last.out;
    EXPECT_EQ(read_file(chip), restored_memory);
}

// A chip's run that hangs (here stopped outright, as a backend that no longer answers would
// leave it) is ended after its time limit as a signal ends it, its calibration in place, and
// is counted and logged: the loop does not hang with it.
TEST_F(Production, AChipsRunThatHangsIsEndedAfterItsTimeLimit)
{
    const std::string memory = dir.write("chip.hex", own_chip(0x43, 1));
    std::map<std::string, std::string> environment = {{"VIZEZORO_SIM_MEMORY", memory},
                                                      {"XDG_STATE_HOME", dir.path()},
                                                      {"VIZEZORO_SIM_REALTIME", "1"}};
    // The program in a session of its own: a process group that loses its last link to the
    // rest of its session while one of its processes is stopped gets SIGHUP and SIGCONT from
    // the kernel, which would end the stopped chip's run before its limit whenever whatever
    // started the tests ends first. A session's own group has no such link to lose.
    RunningProgram board(
        {{"-y", "-f", "--repeat", "--log", log, program}, environment, "", {}, [] { setsid(); }});
    ASSERT_TRUE(board.wait_for("Burning program word 2 of 5")) << board.out();
    const pid_t chip_run = chip_process_of(board.pid());
    ASSERT_GT(chip_run, 0);
    kill(chip_run, SIGSTOP);
    const ProgramResult r = board.finish();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("The chip holds its calibration and part of " + program),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(r.out.ends_with("Chip 1: aborted\r\nInsert the next chip and press space (q "
                                "ends).\r\nChips: 0 passed, 1 failed, 1 in all. Logged in " +
                                log + ".\r\n"))
        << r.out;
    EXPECT_EQ(read_chip_memory(memory).program[0x3FF], 0x3443);
    const auto lines = log_lines(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].at("result"), "aborted");
    EXPECT_TRUE(lines[0].at("message").starts_with(
        "the chip's run took longer than its limit of 30 s and was ended"))
        << lines[0].at("message");
}

// Four boards, each a program of its own with a socket of its own, ten chips each, sharing
// one serial file (board b reaching it by `serials_of[b]`, from the folder `folder_of[b]` where
// one is named) and one log: forty numbers, none twice, forty whole lines, every chip with its
// calibration, no violation.
void expect_four_boards_share_one_series(const TempDir& dir, const std::string& program,
                                         const std::string& serials,
                                         const std::array<std::string, 4>& serials_of,
                                         const std::array<std::string, 4>& folder_of = {})
{
    constexpr int BOARDS = 4;
    constexpr int CHIPS = 10;
    const std::string log = dir.file("log.jsonl");
    dir.write("serials", "5000\n");
    const std::vector<ProgramResult> results = run_boards_at_once(BOARDS, [&](int b) {
        const std::string board_socket = dir.file("socket" + std::to_string(b));
        put_in_socket(board_socket, "none");
        ProgramRun run{{"-y", "-f", "--repeat", "--on-insert", "--count", std::to_string(CHIPS),
                        "--serial-at", "ids", "--serial-file", serials_of[std::size_t(b)], "--log",
                        log, program},
                       board_env(dir, board_socket),
                       ""};
        if (const std::string& folder = folder_of[std::size_t(b)]; !folder.empty()) {
            run.in_child = [folder] {
                if (chdir(folder.c_str()) != 0) {
                    _exit(2);
                }
            };
        }
        RunningProgram board(run);
        insert_chips_in_turn(
            board, dir, board_socket, CHIPS, [b](int k) { return format("b%dc%d.hex", b, k); },
            [b](int k) { return own_chip(unsigned(0x10 * b + k), unsigned(k % 3)); });
        return board.finish();
    });
    std::set<unsigned> numbers;
    for (int b = 0; b < BOARDS; ++b) {
        SCOPED_TRACE(b);
        const ProgramResult& r = results[std::size_t(b)];
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.err.find("violation:"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("Chips: 10 passed, 0 failed, 10 in all."), std::string::npos);
        for (int k = 1; k <= CHIPS; ++k) {
            const ChipMemory chip = read_chip_memory(dir.file(format("b%dc%d.hex", b, k)));
            EXPECT_EQ(chip.program[0x3FF], 0x3400 + 0x10 * b + k) << k;
            EXPECT_EQ(chip.config & 0x3000u, unsigned(k % 3) << 12) << k;
            EXPECT_EQ(chip.program[4], 0x0BAD) << k;
            numbers.insert(serial_in_ids(chip));
        }
    }
    EXPECT_EQ(numbers.size(), std::size_t(BOARDS * CHIPS)) << "a number went on two chips";
    EXPECT_EQ(*numbers.begin(), 5000u);
    EXPECT_EQ(*numbers.rbegin(), 5039u);
    EXPECT_EQ(read_file(serials), "5040\n");
    const auto lines = log_lines(log);
    EXPECT_EQ(lines.size(), std::size_t(BOARDS * CHIPS));
    std::set<std::string> logged;
    for (const auto& line : lines) {
        EXPECT_EQ(line.at("result"), "passed");
        logged.insert(line.at("serial"));
    }
    EXPECT_EQ(logged.size(), std::size_t(BOARDS * CHIPS));
}

TEST_F(Production, FourBoardsShareOneSerialFileAndOneLog)
{
    expect_four_boards_share_one_series(dir, program, serials,
                                        {serials, serials, serials, serials});
}

// One file is one series, whatever path reaches it: each board's serials.txt in a folder of
// its own is a symbolic link (absolute, relative, a link to a link), and one board names the
// file by a relative path through another folder. Each link stays a link.
TEST_F(Production, EveryPathToOneSerialFileIsOneSeries)
{
    std::array<std::string, 4> paths;
    for (int b = 0; b < 4; ++b) {
        std::filesystem::create_directory(dir.file(format("board%d", b)));
        paths[std::size_t(b)] = dir.file(format("board%d/serials.txt", b));
    }
    std::filesystem::create_symlink(serials, paths[0]);
    std::filesystem::create_symlink("../serials", paths[1]);
    std::filesystem::create_symlink("../board1/serials.txt", paths[2]);
    std::filesystem::create_symlink("../board0/serials.txt", paths[3]);
    expect_four_boards_share_one_series(dir, program, serials,
                                        {paths[0], paths[1], paths[2], "../board2/../serials"},
                                        {"", "", "", dir.file("board3")});
    for (const std::string& path : paths) {
        EXPECT_TRUE(std::filesystem::is_symlink(path)) << path;
    }
    EXPECT_FALSE(std::filesystem::exists(paths[0] + ".lock")) << "a lock beside a link";
}

} // namespace
