// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The calibration record's line and the look-up of a chip in it.
#include "run/calibration/record.h"
#include "support/chip_memory.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

ChipCalibration chip_629()
{
    ChipCalibration chip{};
    chip.device_word = 0x0F82;
    chip.osccal_read = 0x3440;
    chip.osccal_word = 0x3440;
    chip.bandgap_bits = 0x2000;
    chip.config_word = 0x21E4;
    chip.user_ids[0] = 0x0001;
    chip.user_ids[3] = 0x3FFF;
    return chip;
}

TEST(CalibrationRecordLine, HoldsWhatTheChipHeldAndTheOperation)
{
    ChipCalibration chip = chip_629();
    EXPECT_EQ(calibration_record_line({.chip = chip,
                                       .time = "2026-01-05T14:03:27Z",
                                       .operation = "program",
                                       .file = "my dir/blink.hex"}),
              "2026-01-05T14:03:27Z device=0F82 osccal=3440 bandgap=2 ids=0001,0000,0000,3FFF "
              "config=21E4 op=program file=my dir/blink.hex");
    // A word the operator gave; an operation without a file; a name with a line end in it.
    chip.osccal_read = 0x0000;
    chip.osccal_word = 0x3450;
    EXPECT_EQ(calibration_record_line({.chip = chip, .time = "T", .operation = "erase"}),
              "T device=0F82 osccal=0000 written=3450 bandgap=2 ids=0001,0000,0000,3FFF "
              "config=21E4 op=erase");
    EXPECT_TRUE(calibration_record_line({.chip = chip, .time = "T", .file = "a\nb\x7f.hex"})
                    .ends_with(" op=program file=a?b?.hex"));
    // The C1 controls too, as bytes and as UTF-8; other UTF-8 characters stay.
    const std::string line = calibration_record_line({.chip = chip,
                                                      .time = "T",
                                                      .file = "\x9b"
                                                              "2J\xc2\x9b"
                                                              "Ā é.hex"});
    EXPECT_TRUE(line.ends_with(" file=?2J?Ā é.hex")) << line;
}

class CalibrationRecordLookUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("XDG_STATE_HOME");
        saved = old != nullptr ? old : "";
        had = old != nullptr;
        setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
    }
    void TearDown() override
    {
        if (had) {
            setenv("XDG_STATE_HOME", saved.c_str(), 1);
        } else {
            unsetenv("XDG_STATE_HOME");
        }
    }
    void write_record(const std::string& text)
    {
        std::filesystem::create_directories(dir.file("vizezoro"));
        dir.write("vizezoro/calibration.log", text);
    }

    TempDir dir;
    std::string saved;
    bool had = false;
    std::uint16_t ids[4] = {0x0001, 0x0000, 0x0000, 0x3FFF};
};

// The values as "osccal/bandgap time op file", for comparing.
std::vector<std::string> described(const std::vector<RecordedValue>& values)
{
    std::vector<std::string> out;
    for (const RecordedValue& v : values) {
        char word[8];
        std::snprintf(word, sizeof word, "%04X", unsigned(v.osccal));
        out.push_back(std::string(word) + "/" + std::to_string(v.bandgap) + " " + v.time + " " +
                      v.operation + " " + v.file);
    }
    return out;
}

TEST_F(CalibrationRecordLookUp, FindsEachValueOfAChipLikeThisNewestFirst)
{
    EXPECT_EQ(calibration_record_path(), dir.path() + "/vizezoro/calibration.log");
    EXPECT_TRUE(find_recorded_calibration(0x0F82, ids).osccal_values.empty()) << "no record yet";
    EXPECT_EQ(recorded_chip_text(0x0F82, ids),
              "a chip with device ID 0F82 and user IDs 0001 0000 0000 3FFF");

    const char* const record =
        "T1 device=0F82 osccal=3440 bandgap=1 ids=0001,0000,0000,3FFF config=11FF op=program "
        "file=a.hex\n"
        "T2 device=0F82 osccal=3444 bandgap=1 ids=0002,0000,0000,3FFF config=11FF op=program "
        "file=b.hex\n"
        "T3 device=0FC4 osccal=3448 bandgap=1 ids=0001,0000,0000,3FFF config=11FF op=program "
        "file=c.hex\n"
        // A file name that spells out the fields of another chip does not make it that chip.
        "T4 device=0F81 osccal=344C bandgap=1 ids=0009,0000,0000,3FFF config=11FF op=program "
        "file=x device=0F82 ids=0001,0000,0000,3FFF\n"
        // Found by the IDs the run wrote.
        "T5 device=0F82 osccal=3438 bandgap=2 ids=3FFF,3FFF,3FFF,3FFF new_ids=0001,0000,0000,3FFF "
        "config=3FFF op=program file=my dir/d.hex\n"
        // Lost calibrations and a protected chip's zeros are no values; their bits still are.
        "T6 device=0F82 osccal=3FFF bandgap=3 ids=0001,0000,0000,3FFF config=3FFF op=erase\n"
        "T7 device=0F82 osccal=0000 written=3450 bandgap=0 ids=0001,0000,0000,3FFF config=1164 "
        "op=erase\n"
        "T8 device=0F82 osccal=3440 bandgap=1 ids=0001,0000,0000,3FFF config=11FF op=erase\n"
        "garbage device=0F82 ids=0001,0000,0000,3FFF\n";
    write_record(record);
    const RecordedCalibration found = find_recorded_calibration(0x0F82, ids);
    EXPECT_EQ(described(found.osccal_values),
              (std::vector<std::string>{"3440/1 T8 erase ", "3438/2 T5 program my dir/d.hex"}));
    EXPECT_EQ(described(found.bandgap_values),
              (std::vector<std::string>{"3440/1 T8 erase ", "0000/0 T7 erase ",
                                        "3438/2 T5 program my dir/d.hex"}));
    EXPECT_EQ(described(find_recorded_calibration(0x0FC4, ids).osccal_values),
              (std::vector<std::string>{"3448/1 T3 program c.hex"}));
    EXPECT_TRUE(find_recorded_calibration(0x0F81, ids).osccal_values.empty());
}

// A chip's own line is the newest of its device ID whose serial number, in the place the line
// names, the chip holds: whatever user IDs the line has. A line without the fields (written
// before the record had them) or with damaged ones is never its own, and stays readable.
TEST_F(CalibrationRecordLookUp, FindsTheChipsOwnLineByItsSerialNumber)
{
    const SerialMark mark{1042, SerialPlace::eeprom, 0x10, 2};
    EXPECT_EQ(
        calibration_record_line({.chip = chip_629(), .time = "T", .file = "a.hex", .serial = mark}),
        "T device=0F82 osccal=3440 bandgap=2 ids=0001,0000,0000,3FFF serial=1042 "
        "serial_at=eeprom:0x10/2 config=21E4 op=program file=a.hex");
    write_record(
        "T1 device=0F82 osccal=3440 bandgap=1 ids=0001,0000,0000,3FFF config=11FF op=program "
        "file=old.hex\n"
        "T2 device=0F82 osccal=3444 bandgap=1 ids=0009,0000,0000,3FFF serial=1042 "
        "serial_at=eeprom:0x10/2 config=11FF op=program file=own.hex\n"
        "T3 device=0F82 osccal=3448 bandgap=1 ids=0001,0000,0000,3FFF serial=1043 "
        "serial_at=retlw:0x3F0/3 config=11FF op=program file=other.hex\n"
        "T4 device=0FC2 osccal=344C bandgap=1 ids=0001,0000,0000,3FFF serial=1042 "
        "serial_at=eeprom:0x10/2 config=11FF op=program file=675.hex\n"
        "T5 device=0F82 osccal=3450 bandgap=1 ids=0001,0000,0000,3FFF serial=1042 "
        "serial_at=eeprom:0x10/9 config=11FF op=program file=damaged.hex\n"
        "T6 device=0F82 osccal=3454 bandgap=1 ids=0001,0000,0000,3FFF serial=10x2 "
        "serial_at=ids config=11FF op=program file=damaged.hex\n");
    std::vector<SerialMark> asked;
    const RecordedCalibration found =
        find_recorded_calibration(0x0F82, ids, [&asked](const SerialMark& m) {
            asked.push_back(m);
            return m.number == 1042 && m.place == SerialPlace::eeprom && m.address == 0x10 &&
                   m.bytes == 2;
        });
    ASSERT_TRUE(found.own);
    EXPECT_EQ(described({*found.own}), (std::vector<std::string>{"3444/1 T2 program own.hex"}));
    EXPECT_EQ(recorded_origin(*found.own), "T2, programmed from own.hex, serial 1042");
    ASSERT_EQ(asked.size(), 2u) << "T3, then T2; T4 is another chip's, T5 and T6 are damaged";
    EXPECT_EQ(asked[0].place, SerialPlace::retlw);
    EXPECT_EQ(asked[0].address, 0x3F0u);
    EXPECT_EQ(asked[0].bytes, 3u);
    EXPECT_EQ(
        described(found.osccal_values),
        (std::vector<std::string>{"3454/1 T6 program damaged.hex", "3450/1 T5 program damaged.hex",
                                  "3448/1 T3 program other.hex", "3440/1 T1 program old.hex"}));
    EXPECT_FALSE(find_recorded_calibration(0x0F82, ids).own) << "nothing carried, nothing own";
}

TEST_F(CalibrationRecordLookUp, ReadsBackWhatARunRecorded)
{
    ChipCalibration& chip = chip_calibration;
    const ChipCalibration saved_chip = chip;
    chip = chip_629();
    const std::uint16_t written[4] = {0x0002, 0x0000, 0x0000, 0x3FFF};
    record_calibration("program", "first.hex", written);
    chip.osccal_read = chip.osccal_word = 0x3450;
    record_calibration("program", "second.hex", written);
    const RecordedCalibration found = find_recorded_calibration(0x0F82, chip.user_ids);
    // The chip programmed with new IDs is found by them too.
    const RecordedCalibration by_new_ids = find_recorded_calibration(0x0F82, written);
    chip = saved_chip;
    const std::vector<std::string> values = described(found.osccal_values);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_TRUE(values[0].starts_with("3450/2 ") && values[0].ends_with(" program second.hex"))
        << values[0];
    EXPECT_TRUE(values[1].starts_with("3440/2 ") && values[1].ends_with(" program first.hex"))
        << values[1];
    EXPECT_EQ(described(by_new_ids.osccal_values), values);
}

// The record's line, and with --keep-eeprom the file of the kept bytes, are written and on
// the disk before the bulk erase, which the simulated chip's memory file shows by its first
// save (the file exists, so nothing is saved before the erase): a power cut of the PC in the
// erase cannot lose the calibration or the bytes with it.
TEST(CalibrationRecord, IsOnTheDiskBeforeTheErase)
{
    const std::string strace = find_strace();
    if (strace.empty()) {
        GTEST_SKIP() << "strace is not installed: the order of the calls cannot be seen";
    }
    const TempDir dir;
    const std::string memory = dir.write("chip.hex", hex_words(0x3FF, {0x3450}) + HEX_END);
    const std::string image =
        dir.write("image.hex", hex_words(0, {0x3001}) + hex_words(0x2007, {0x3FE4}) + HEX_END);
    const std::string calls = dir.file("calls");
    const ProgramResult r =
        run_program({{"-y", "--keep-eeprom", image},
                     {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", dir.path()}},
                     "",
                     {strace, "-f", "-y", "-o", calls, "-e",
                      "trace=write,fsync,fdatasync,rename,renameat,renameat2"}});
    ASSERT_EQ(r.status, 0) << r.out;
    // The calls in order, each named by what it touched: the record, the kept bytes' file,
    // the chip's memory file.
    std::string order;
    std::istringstream in(read_file(calls));
    for (std::string line; std::getline(in, line);) {
        const std::size_t name = line.find_first_not_of("0123456789 ");
        const std::string call = line.substr(name, line.find('(', name) - name);
        const char* what = line.find("calibration.log") != std::string::npos ? "record"
                           : line.find("/eeprom-") != std::string::npos      ? "kept"
                           : line.find("chip.hex") != std::string::npos      ? "chip"
                                                                             : nullptr;
        if (what != nullptr && (call != "write" || what != std::string("chip"))) {
            order += std::string(what) + ":" + call + " ";
        }
    }
    EXPECT_TRUE(std::regex_search(
        order, std::regex("^(kept:write )+kept:fsync (record:write )+record:fsync chip:rename")))
        << order;
}

} // namespace
