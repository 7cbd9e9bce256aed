// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Serial numbers from a file of records, through the real binary on the simulated programmer:
// a file that --make-serial-file made gives chip after chip its records at their places, each
// marked used before the chip's erase; what would not land as the file says is refused before
// the first chip; a killed run and four boards sharing one file never give a record twice.
#include "support/chip_memory.h"
#include "support/production_bench.h"
#include "support/run_program.h"
#include "support/running_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string PROGRAM =
    hex_words(0, {0x2805, 0x0000, 0x3FFF, 0x0009, 0x0BAD}) + hex_words(0x2007, {0x3FE4}) + HEX_END;

// The number in the user IDs, a digit in each, the least significant in the first.
unsigned record_number_in_ids(const ChipMemory& chip)
{
    unsigned number = 0;
    for (std::size_t i = chip.user_ids.size(); i-- > 0;) {
        number = number << 4 | (chip.user_ids[i] & 0xFu);
    }
    return number;
}

// The records' marks, line by line after the address record: ":" unused, ";" used.
std::string marks_of(const std::string& path)
{
    std::string marks;
    const std::vector<std::string> lines = lines_of(read_file(path));
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        marks += lines[i].substr(0, 1);
    }
    return marks;
}

class SerialRecords : public ::testing::Test {
protected:
    TempDir dir;
    std::string records = dir.file("series.num");
    std::string program = dir.write("program.hex", PROGRAM);

    void make(const std::vector<std::string>& args)
    {
        std::vector<std::string> all = {"--make-serial-file", records};
        all.insert(all.end(), args.begin(), args.end());
        const ProgramResult r = run_program({all, {}, ""});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }

    ProgramResult program_chip(const std::string& memory, const std::vector<std::string>& extra,
                               const std::string& file)
    {
        std::vector<std::string> args = {"-y", "-f", "--serial-file", records};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(file);
        return run_program(
            {args, {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", dir.path()}}, ""});
    }
};

// Each place as --make-serial-file writes it, the least significant byte (or digit) first:
// three chips take the file's three records in turn, at the records' place, the file's own
// bytes beside them and the calibration kept; each record is marked used as its chip takes it.
TEST_F(SerialRecords, AMadeFileGivesChipAfterChipItsRecords)
{
    struct Case {
        std::vector<std::string> where;
        std::string extra; // what the file brings beside the program
    };
    const Case cases[] = {
        {{"--serial-at", "ids"}, hex_words(0x2000, {1, 2, 3, 4})},
        {{"--serial-at", "eeprom:0x10", "--serial-bytes", "3"}, hex_eeprom(0, {0x12, 0x34})},
        {{"--serial-at", "retlw:0x3F0"}, hex_words(0x3F0, {0x3400, 0x3400})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where[1]);
        std::filesystem::remove(records);
        std::vector<std::string> args = c.where;
        args.insert(args.end(), {"--serial", "0xBEEE", "--count", "3"});
        make(args);
        EXPECT_EQ(marks_of(records), ":::");
        const std::string file = dir.write(
            "serial.hex", PROGRAM.substr(0, PROGRAM.size() - HEX_END.size()) + c.extra + HEX_END);
        for (unsigned k = 0; k < 3; ++k) {
            const std::string memory =
                dir.write("chip" + std::to_string(k) + ".hex", own_chip(0x40 + k, 1));
            const ProgramResult r = program_chip(memory, {}, file);
            ASSERT_EQ(r.status, 0) << r.out;
            expect_clean_bench(r);
            const unsigned number = 0xBEEE + k;
            EXPECT_NE(r.out.find("Serial number " + std::to_string(number) + " (0x" +
                                 (c.where[1] == "eeprom:0x10" ? "00" : "") +
                                 format("%04X", number) + "), from line " + std::to_string(k + 2) +
                                 " of " + records + ".\r\n"),
                      std::string::npos)
                << r.out;
            EXPECT_EQ(marks_of(records), std::string(k + 1, ';') + std::string(2 - k, ':'));
            const ChipMemory chip = read_chip_memory(memory);
            if (c.where[1] == "ids") {
                EXPECT_EQ(record_number_in_ids(chip), number);
            } else if (c.where[1] == "eeprom:0x10") {
                EXPECT_EQ(chip.eeprom[0x10], number & 0xFFu);
                EXPECT_EQ(chip.eeprom[0x11], number >> 8);
                EXPECT_EQ(chip.eeprom[0x12], 0x00);
                EXPECT_EQ(chip.eeprom[1], 0x34) << "the file's own bytes";
            } else {
                EXPECT_EQ(chip.program[0x3F0], 0x3400 + (number & 0xFFu));
                EXPECT_EQ(chip.program[0x3F1], 0x3400 + (number >> 8));
            }
            EXPECT_EQ(chip.program[4], 0x0BAD);
            EXPECT_EQ(chip.program[0x3FF], 0x3440 + k);
        }
        const ProgramResult r = program_chip(dir.write("chip3.hex", own_chip(0x43, 1)), {}, file);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("No serial number is left in " + records +
                             ": every record is used. The chip has not been touched.\r\n"),
                  std::string::npos)
            << r.out;
    }
}

// A chip's line in the calibration record carries the number its record gave it, laid out as
// the record laid it, so that --info finds that chip's own line by the number it holds.
TEST_F(SerialRecords, InfoFindsTheLineOfAChipByItsRecordsNumber)
{
    struct Case {
        std::vector<std::string> where;
        std::string shown; // where --info says the number is
    };
    const Case cases[] = {
        {{"--serial-at", "ids"}, "in the user IDs"},
        {{"--serial-at", "eeprom:0x10", "--serial-bytes", "2"}, "at EEPROM 0x10 to 0x11"},
        {{"--serial-at", "retlw:0x3F0", "--serial-bytes", "2"}, "in RETLW words at 0x3F0 to 0x3F1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where[1]);
        std::filesystem::remove(records);
        std::filesystem::remove(dir.file("vizezoro/calibration.log"));
        std::vector<std::string> args = c.where;
        args.insert(args.end(), {"--serial", "0x1234", "--count", "2"});
        make(args);
        const std::string first = dir.write("chip0.hex", own_chip(0x40, 1));
        ASSERT_EQ(program_chip(first, {}, program).status, 0);
        ASSERT_EQ(program_chip(dir.write("chip1.hex", own_chip(0x41, 1)), {}, program).status, 0);
        const ProgramResult r =
            run_program({{"-y", "--info"},
                         {{"VIZEZORO_SIM_MEMORY", first}, {"XDG_STATE_HOME", dir.path()}},
                         ""});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("This chip's own line, by its serial number 4660 " + c.shown +
                             ":\r\n  OSCCAL 0x3440, bandgap 1: "),
                  std::string::npos)
            << r.out;
    }
}

// The summary says where the numbers go and which comes next; --serial-at may be given too
// when it says the same.
TEST_F(SerialRecords, TheSummaryTellsTheNextRecord)
{
    make({"--serial-at", "eeprom:0x20", "--serial", "7", "--count", "2", "--serial-bytes", "2"});
    const ProgramResult r = program_chip(dir.write("chip.hex", own_chip(0x41, 1)),
                                         {"--serial-at", "eeprom:0x20"}, program);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("               Serial number: 7 (0x0007) next, line 2 of " + records +
                         " (2 of 2 records unused), into EEPROM 0x20 to 0x21, where the file "
                         "brings nothing\r\n"),
              std::string::npos)
        << r.out;
}

// A file as another station hands it over, written on another system (CR LF, lower-case
// digits), its first record used there: a loop gives the two left to two chips, logs their
// numbers, and ends with none left; the file keeps its form, each record marked in place.
TEST_F(SerialRecords, ALoopRunsAFileFromAnotherStationToItsEnd)
{
    const std::string handed = ":020000040000fa\r\n"
                               ";044240003300120035\r\n"
                               ":044240003400120034\r\n"
                               ":044240003500120033\r\n"
                               ":00000001ff\r\n";
    dir.write("series.num", handed);
    const std::string memory = dir.write("chip.hex", own_chip(0x41, 1));
    const std::string log = dir.file("log.jsonl");
    const ProgramResult r =
        run_program({{"-y", "-f", "--repeat", "--serial-file", records, "--log", log, program},
                     {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", dir.path()}},
                     " "});
    EXPECT_EQ(r.status, 0) << r.out;
    expect_clean_bench(r);
    EXPECT_NE(r.out.find("Chip 1: passed, serial 4660 (0x1234)\r\n"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("Chip 2: passed, serial 4661 (0x1235)\r\nThe loop ends: no "
                                "serial number is left in " +
                                records +
                                ": every record is used.\r\nChips: 2 passed, 0 failed, 2 in "
                                "all. Logged in " +
                                log + ".\r\n"))
        << r.out;
    std::string marked = handed;
    marked[marked.find(":0442400034")] = ';';
    marked[marked.find(":0442400035")] = ';';
    EXPECT_EQ(read_file(records), marked);
    const ChipMemory chip = read_chip_memory(memory);
    EXPECT_EQ(chip.eeprom[0x20], 0x35);
    EXPECT_EQ(chip.eeprom[0x21], 0x12);
    const std::vector<std::string> logged = lines_of(read_file(log));
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[0].find("\"serial\":4660,"), std::string::npos) << logged[0];
    EXPECT_NE(logged[1].find("\"serial\":4661,"), std::string::npos) << logged[1];
}

// What would not land as the file says is refused before the question, the chip and the file
// untouched, the line named.
TEST_F(SerialRecords, ARecordThatCannotBeGivenIsRefusedFirst)
{
    const std::string code =
        dir.write("code.hex", hex_words(0x3F0, {0x2805}) + hex_words(0x2007, {0x3FE4}) + HEX_END);
    struct Case {
        std::string file;               // the records
        std::vector<std::string> extra; // options beside --serial-file
        std::string hex;                // the program's file
        int status;
        std::string message; // the end of standard output, or of standard error
    };
    const std::string ids = ":020000040000FA\n:084000000100020003000400AE\n";
    const Case cases[] = {
        {ids + ":0407FC001234563429\n:00000001FF\n",
         {},
         program,
         1,
         "Line 3 of " + records +
             " does not fit the chip: its bytes 0x07FC to 0x07FF reach the calibration word at "
             "0x3FF (bytes 0x07FE and 0x07FF). The chip has not been touched.\r\n"},
        {":0407E000BE34EF3400\n:00000001FF\n",
         {},
         code,
         1,
         "The file's program word 0x3F0 is 2805, no RETLW (0x34NN): the serial number there "
         "(line 1 of " +
             records + ") would overwrite code. The chip has not been touched.\r\n"},
        {ids + ":044200001200340074\n:00000001FF\n",
         {},
         program,
         1,
         "Line 3 of " + records +
             " puts its number elsewhere than line 2 does: the records of a file all go to one "
             "place. The chip has not been touched.\r\n"},
        {ids + ":00000001FF\n",
         {"--serial-at", "eeprom:0x10"},
         program,
         1,
         "--serial-at eeprom:0x10 and " + records +
             " disagree: its records put the number into the four user IDs, a digit each. The "
             "chip has not been touched.\r\n"},
        {ids + ":0840000001000200030004",
         {},
         program,
         1,
         "The serial file " + records +
             " cannot be read: line 3: its length byte does not agree with the record's length. "
             "The chip has not been touched.\r\n"},
        {";084000000100020003000400AE\n:00000001FF\n",
         {},
         program,
         1,
         "No serial number is left in " + records +
             ": every record is used. The chip has not been touched.\r\n"},
        {":020000040000FA\n:044220003400FF0067\n:04422000FF00FF009C\n:00000001FF\n",
         {},
         program,
         1,
         "Line 3 of " + records +
             " does not fit the chip: its EEPROM bytes are all FF, as erased EEPROM reads: a chip "
             "given that number could not be told from one that got none. The chip has not been "
             "touched.\r\n"},
        {ids + ":00000001FF\n",
         {"--serial", "5"},
         program,
         2,
         "vizezoro: --serial: " + records +
             " is a file of serial number records, whose records are the numbers; --serial "
             "goes with a file of a series' next number\nTry 'vizezoro --help'.\n"},
    };
    const std::string memory = dir.write("chip.hex", own_chip(0x44, 1));
    const std::string before = read_file(memory);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        dir.write("series.num", c.file);
        const ProgramResult r = program_chip(memory, c.extra, c.hex);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE((c.status == 2 ? r.err : r.out).ends_with(c.message)) << r.out << r.err;
        EXPECT_EQ(r.out.find("Proceed?"), std::string::npos) << r.out;
        EXPECT_EQ(read_file(memory), before);
        EXPECT_EQ(read_file(records), c.file);
    }
}

// A run killed outright (kill -9) once its chip is being erased has marked that chip's record
// used already: the next run takes the next record.
TEST_F(SerialRecords, AKilledRunNeverGivesItsRecordTwice)
{
    make({"--serial-at", "ids", "--serial", "300", "--count", "3"});
    const std::string memory = dir.write("chip.hex", own_chip(0x45, 1));
    std::map<std::string, std::string> environment = {{"VIZEZORO_SIM_MEMORY", memory},
                                                      {"XDG_STATE_HOME", dir.path()},
                                                      {"VIZEZORO_SIM_REALTIME", "1"}};
    RunningProgram killed({{"-y", "-f", "--serial-file", records, program}, environment, ""});
    ASSERT_TRUE(killed.wait_for("Bulk erasing chip... ")) << killed.out();
    EXPECT_EQ(marks_of(records), ";::") << "marked before the erase";
    // The chip's own process, which the program's kill leaves to end its run.
    std::istringstream children(
        read_file(format("/proc/%d/task/%d/children", int(killed.pid()), int(killed.pid()))));
    pid_t chip_run = -1;
    children >> chip_run;
    ASSERT_GT(chip_run, 0);
    killed.signal(SIGKILL);
    killed.finish();
    for (int i = 0; i < 400 && kill(chip_run, 0) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(marks_of(records), ";::");

    environment.erase("VIZEZORO_SIM_REALTIME");
    const ProgramResult r =
        run_program({{"-y", "--serial-file", records, program}, environment, ""});
    ASSERT_EQ(r.status, 0) << r.out;
    const ChipMemory chip = read_chip_memory(memory);
    EXPECT_EQ(record_number_in_ids(chip), 301u);
    EXPECT_EQ(chip.program[0x3FF], 0x3445);
    EXPECT_EQ(marks_of(records), ";;:");
}

// A chip that fails after its erase keeps its record spent: the next run takes the next.
TEST_F(SerialRecords, AFailedChipKeepsItsRecordSpent)
{
    make({"--serial-at", "ids", "--serial", "40", "--count", "2"});
    const std::string memory = dir.write("chip.hex", own_chip(0x46, 1));
    std::map<std::string, std::string> environment = {{"VIZEZORO_SIM_MEMORY", memory},
                                                      {"XDG_STATE_HOME", dir.path()},
                                                      {"VIZEZORO_SIM_FAULT", "program@0x001"}};
    ProgramResult r =
        run_program({{"-y", "-f", "--serial-file", records, program}, environment, ""});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Failed at program word 0x001."), std::string::npos) << r.out;
    EXPECT_EQ(marks_of(records), ";:");
    environment.erase("VIZEZORO_SIM_FAULT");
    r = run_program({{"-y", "-f", "--serial-file", records, program}, environment, ""});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(record_number_in_ids(read_chip_memory(memory)), 41u);
    EXPECT_EQ(marks_of(records), ";;");
}

// Four boards, each a program with a socket of its own, six chips each, sharing one file of
// twenty-four records: every record on one chip, none on two, the file all used.
TEST_F(SerialRecords, FourBoardsShareOneFileOfRecords)
{
    constexpr int BOARDS = 4;
    constexpr int CHIPS = 6;
    make({"--serial-at", "ids", "--serial", "5000", "--count", std::to_string(BOARDS * CHIPS)});
    const std::vector<ProgramResult> results = run_boards_at_once(BOARDS, [&](int b) {
        const std::string socket = dir.file("socket" + std::to_string(b));
        put_in_socket(socket, "none");
        RunningProgram board({{"-y", "-f", "--repeat", "--on-insert", "--count",
                               std::to_string(CHIPS), "--serial-file", records, program},
                              board_env(dir, socket),
                              ""});
        insert_chips_in_turn(
            board, dir, socket, CHIPS, [b](int k) { return format("b%dc%d.hex", b, k); },
            [b](int k) { return own_chip(unsigned(0x10 * b + k), 1); });
        return board.finish();
    });
    std::set<unsigned> numbers;
    for (int b = 0; b < BOARDS; ++b) {
        SCOPED_TRACE(b);
        const ProgramResult& r = results[std::size_t(b)];
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.err.find("violation:"), std::string::npos) << r.err;
        for (int k = 1; k <= CHIPS; ++k) {
            const ChipMemory chip = read_chip_memory(dir.file(format("b%dc%d.hex", b, k)));
            EXPECT_EQ(chip.program[0x3FF], 0x3400 + 0x10 * b + k) << k;
            numbers.insert(record_number_in_ids(chip));
        }
    }
    EXPECT_EQ(numbers.size(), std::size_t(BOARDS * CHIPS)) << "a record went on two chips";
    EXPECT_EQ(*numbers.begin(), 5000u);
    EXPECT_EQ(*numbers.rbegin(), 5023u);
    EXPECT_EQ(marks_of(records), std::string(BOARDS * CHIPS, ';'));
}

// --make-serial-file never writes over a file that stands there: its used records would be
// given again.
TEST_F(SerialRecords, AMadeFileIsNeverWrittenOver)
{
    dir.write("series.num", ";08400000000003000E0008009F\n:00000001FF\n");
    const ProgramResult r = run_program(
        {{"--make-serial-file", records, "--serial-at", "ids", "--serial", "1", "--count", "5"},
         {},
         ""});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "vizezoro: " + records + " exists already; a serial file is never written over\n");
    EXPECT_EQ(read_file(records), ";08400000000003000E0008009F\n:00000001FF\n");
}

} // namespace
