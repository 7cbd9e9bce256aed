// The calibration record's line and the look-up of a chip in it.
#include "run/calibration_record.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Checks how a chip's calibration becomes one line of text and how the newest such line is found
// again by device word and four user IDs. The line test turns a ChipCalibration straight into a
// string. The look-up tests go through a log under XDG_STATE_HOME, which the fixture points at a
// temporary folder for the length of one test. One of them writes the log by hand; the other fills
// it through record_calibration, which takes its chip from the global chip_calibration.
ChipCalibration chip_629()
{
    ChipCalibration chip{};
    chip.device_word = 0x0F82;
    chip.osccal_read = 0x3440;
    chip.osccal_word = 0x3440;
    // The bits keep their place in the configuration word; the line shows them shifted down by 12,
    // so 0x2000 gives bandgap=2.
    chip.bandgap_bits = 0x2000;
    chip.config_word = 0x21E4;
    chip.user_ids[0] = 0x0001;
    chip.user_ids[3] = 0x3FFF;
    return chip;
}

TEST(CalibrationRecordLine, HoldsWhatTheChipHeldAndTheOperation)
{
    ChipCalibration chip = chip_629();
    EXPECT_EQ(calibration_record_line(chip, "2026-01-05T14:03:27Z", "program", "my dir/blink.hex"),
              "2026-01-05T14:03:27Z device=0F82 osccal=3440 bandgap=2 ids=0001,0000,0000,3FFF "
              "config=21E4 op=program file=my dir/blink.hex");
    // A word the operator gave; an operation without a file; a name with a line end in it.
    chip.osccal_read = 0x0000;
    // Once osccal_read and osccal_word differ, the line gains written=3450; with both at 0x3440,
    // as above, that field is absent.
    chip.osccal_word = 0x3450;
    EXPECT_EQ(calibration_record_line(chip, "T", "erase", ""),
              "T device=0F82 osccal=0000 written=3450 bandgap=2 ids=0001,0000,0000,3FFF "
              "config=21E4 op=erase");
    // The line feed and 0x7F each become a question mark, so a file name cannot split a record in
    // two.
    EXPECT_TRUE(calibration_record_line(chip, "T", "program", "a\nb\x7f.hex")
                    .ends_with(" op=program file=a?b?.hex"));
}

class CalibrationRecordLookUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("XDG_STATE_HOME");
        // Copied because the pointer from getenv may not survive the setenv below; had tells an
        // unset variable from an empty one, which TearDown must restore differently.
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

TEST_F(CalibrationRecordLookUp, FindsTheLastLineOfTheSameChip)
{
    EXPECT_EQ(calibration_record_path(), dir.path() + "/vizezoro/calibration.log");
    EXPECT_EQ(find_calibration_record(0x0F82, ids), std::nullopt) << "no record yet";

    const std::string first = "T1 device=0F82 osccal=3440 bandgap=1 ids=0001,0000,0000,3FFF "
                              "config=11FF op=program file=a.hex";
    const std::string other_ids = "T2 device=0F82 osccal=3444 bandgap=1 "
                                  "ids=0002,0000,0000,3FFF config=11FF op=program file=b.hex";
    const std::string other_chip = "T3 device=0FC4 osccal=3448 bandgap=1 "
                                   "ids=0001,0000,0000,3FFF config=11FF op=program file=c.hex";
    // A file name that spells out the fields of another chip does not make it that chip.
    const std::string named = "T4 device=0F81 osccal=344C bandgap=1 ids=0009,0000,0000,3FFF "
                              "config=11FF op=program file=x device=0F82 ids=0001,0000,0000,3FFF";
    const std::string last = "T5 device=0F82 osccal=0000 written=3450 bandgap=1 "
                             "ids=0001,0000,0000,3FFF config=1164 op=erase";
    // Three lines of other chips follow the first, so returning the newest line whatever its chip
    // would fail here.
    write_record(first + "\n" + other_ids + "\n" + other_chip + "\n" + named + "\n");
    EXPECT_EQ(find_calibration_record(0x0F82, ids), first);
    write_record(first + "\n" + last + "\n" + other_ids + "\n" + other_chip + "\n" + named);
    EXPECT_EQ(find_calibration_record(0x0F82, ids), last);
    EXPECT_EQ(find_calibration_record(0x0FC4, ids), other_chip);
    // The T4 line has this device word but IDs starting with 0009, so the device word alone is not
    // enough.
    EXPECT_EQ(find_calibration_record(0x0F81, ids), std::nullopt);
}

TEST_F(CalibrationRecordLookUp, ReadsBackWhatARunRecorded)
{
    ChipCalibration& chip = chip_calibration;
    const ChipCalibration saved_chip = chip;
    chip = chip_629();
    const std::uint16_t written[4] = {0x0002, 0x0000, 0x0000, 0x3FFF};
    record_calibration("program", "first.hex", written);
    chip.osccal_read = chip.osccal_word = 0x3FFF;
    record_calibration("program", "second.hex", written);
    const std::optional<std::string> line = find_calibration_record(0x0F82, chip.user_ids);
    // The chip programmed with new IDs is found by them too.
    const std::optional<std::string> by_new_ids = find_calibration_record(0x0F82, written);
    // Put back before the ASSERT, which leaves the test at once on failure and would let the
    // changed global reach later tests.
    chip = saved_chip;
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(line->ends_with(" device=0F82 osccal=3FFF bandgap=2 ids=0001,0000,0000,3FFF "
                                "new_ids=0002,0000,0000,3FFF config=21E4 op=program "
                                "file=second.hex"))
        << *line;
    EXPECT_EQ(by_new_ids, line);
}

} // namespace
