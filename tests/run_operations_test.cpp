// The operations beyond the program run, through the real binary on the simulated
// programmer: what the operator sees, the exit status, the files written and what the chip
// holds afterwards.
#include "support/chip_memory.h"
#include "support/run_program.h"
#include "support/trace_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string PROMPTS = POWER_PROMPT + INSERT_PROMPT + BLANKED_LINE;
const std::string FINAL_WAIT = "Remove PIC from programmer then press spacebar. <spacebar>\r\n";
const std::string KEYS = "  x"; // power applied, chip inserted, the final key
const std::string CONFIG_SPACE_READ = "Reading user IDs and configuration word... Done\r\n";

std::string identification(const std::string& chip = "a PICF12F629", unsigned id = 0x0F82)
{
    return "\rChip appears to be " + chip + format(" ID: %04X\r\n", id);
}

std::string calibration_read(unsigned osccal = 0x3440, unsigned bandgap = 1)
{
    return format("Reading OSCCAL from chip... Done. OSCCAL = 0x%04X\r\n", osccal) +
           format("Reading bandgap from chip... Done. Bandgap = 0x%01X\r\n", bandgap);
}

std::string progress(const char* what, unsigned count)
{
    std::string text;
    for (unsigned i = 1; i <= count; ++i) {
        text += format("\rReading %s %u of %u... ", what, i, count);
    }
    return text + "Done\r\n";
}
std::string words_read(unsigned count) { return progress("program word", count); }
std::string bytes_read(unsigned count) { return progress("EEPROM data byte", count); }
const std::string WHOLE_CHIP_READ = CONFIG_SPACE_READ + words_read(1024) + bytes_read(128);

// The decoded lines of a configuration word, as the summary prints them.
std::string decoded(std::uint16_t config)
{
    const std::string summary = summary_text(0, 0, 0, 0, config);
    return summary.substr(summary.find("          Oscillator type is:"));
}

// A small program with every area: two words left erased in program memory, all four user
// IDs, a configuration word without protection, three EEPROM bytes.
const std::vector<std::uint16_t> CODE{0x2805, 0x0000, 0x3FFF, 0x0009, 0x0BAD, 0x1683};
std::string small_program(std::uint16_t config = 0x3FE4)
{
    return hex_words(0, CODE) + hex_words(0x2000, {1, 2, 3, 4}) + hex_words(0x2007, {config}) +
           hex_eeprom(0, {0x12, 0x00, 0xFE}) + HEX_END;
}

// A chip with a calibration of its own: OSCCAL 0x3450 and bandgap bits 10.
const std::string OWN_CALIBRATION =
    hex_words(0x3FF, {0x3450}) + hex_words(0x2007, {0x2FFF}) + HEX_END;

void expect_clean_bench(const ProgramResult& r)
{
    EXPECT_NE(r.err.find("sim: 0 violations"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("supplies off"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("violation:"), std::string::npos) << r.err;
}

void expect_same_chip(const ChipMemory& a, const ChipMemory& b)
{
    EXPECT_EQ(a.program, b.program);
    EXPECT_EQ(a.user_ids, b.user_ids);
    EXPECT_EQ(a.config, b.config);
    EXPECT_EQ(a.eeprom, b.eeprom);
}

class Operations : public ::testing::Test {
protected:
    TempDir dir;
    std::string memory = dir.file("chip.hex");

    ProgramResult run(std::vector<std::string> args, const std::string& keys = "",
                      std::map<std::string, std::string> env = {})
    {
        env.emplace("VIZEZORO_SIM_MEMORY", memory);
        // One calibration record for the runs of a test, as for one operator.
        env.emplace("XDG_STATE_HOME", dir.path());
        return run_program({std::move(args), env, keys});
    }

    // What --info shows of the record: its last line, the one the last erasing run wrote.
    std::string last_record_text()
    {
        const std::string record = read_file(dir.file("vizezoro/calibration.log"));
        const std::size_t start = record.rfind('\n', record.size() - 2);
        return "Last calibration record of this chip:\r\n" +
               record.substr(start == std::string::npos ? 0 : start + 1,
                             record.size() - (start == std::string::npos ? 0 : start + 1) - 1) +
               "\r\n";
    }

    // The program run, as a script would start it.
    void program(const std::string& hex, std::map<std::string, std::string> env = {})
    {
        const ProgramResult r = run({"-y", dir.write("program.hex", hex)}, "", std::move(env));
        ASSERT_EQ(r.status, 0) << r.out;
    }

    // Puts the chip in a state given by memory file records (cells not named are factory
    // fresh), as a chip taken from another bench would be.
    void seed(const std::string& hex) { dir.write("chip.hex", hex); }
};

// The chip read into a file; that file programmed onto a second, factory-fresh chip with
// its own calibration; the second chip verified against the file.
TEST_F(Operations, ReadFileProgramsAnotherChipThatThenVerifies)
{
    program(small_program());
    const ChipMemory first = read_chip_memory(memory);
    const std::string memory_before = read_file(memory);

    const std::string copy = dir.file("copy.hex");
    const ProgramResult r = run({"--read", copy}, KEYS);
    EXPECT_EQ(r.out, title_text() + PROMPTS + identification() + WHOLE_CHIP_READ +
                         "Chip read into " + copy + ".\r\n" + FINAL_WAIT);
    EXPECT_EQ(r.status, 0);
    expect_clean_bench(r);
    // The file holds the chip as it reads, every area in full; the chip is as it was.
    expect_same_chip(read_chip_memory(copy), first);
    EXPECT_EQ(read_file(memory), memory_before);

    const std::string second = dir.file("second.hex");
    dir.write("second.hex", OWN_CALIBRATION);
    const std::map<std::string, std::string> on_second{{"VIZEZORO_SIM_MEMORY", second}};
    const ProgramResult burn = run({"-y", copy}, "", on_second);
    ASSERT_EQ(burn.status, 0) << burn.out;
    const ProgramResult check = run({"-y", "--verify", copy}, "", on_second);
    EXPECT_TRUE(check.out.ends_with("Chip matches " + copy + ".\r\n")) << check.out;
    EXPECT_EQ(check.status, 0);
    expect_clean_bench(check);

    const ChipMemory twin = read_chip_memory(second);
    EXPECT_TRUE(std::equal(first.program.begin(), first.program.end() - 1, twin.program.begin()));
    EXPECT_EQ(twin.user_ids, first.user_ids);
    EXPECT_EQ(twin.config & 0x01FFu, first.config & 0x01FFu);
    EXPECT_EQ(twin.eeprom, first.eeprom);
    EXPECT_EQ(twin.config & 0x3000u, 0x2000u) << "the second chip's bandgap bits";
    EXPECT_EQ(twin.program[0x3FF], 0x3450) << "the second chip's own OSCCAL word";
    EXPECT_EQ(first.program[0x3FF], 0x3440);
    EXPECT_EQ(first.config & 0x3000u, 0x1000u);
}

TEST_F(Operations, VerifyNamesEachDifference)
{
    program(small_program());
    const std::string memory_before = read_file(memory);
    std::vector<std::uint16_t> code = CODE;
    code[4] = 0x0BAE;
    const std::string other = dir.write(
        "other.hex", hex_words(0, code) + hex_words(0x2000, {1, 9, 3, 4}) +
                         hex_words(0x2007, {0x3FF4}) + hex_eeprom(0, {0x12, 0x01, 0xFE}) + HEX_END);
    ProgramResult r = run({"--verify", other}, KEYS);
    EXPECT_EQ(r.out, title_text() + PROMPTS + identification() + CONFIG_SPACE_READ + words_read(6) +
                         bytes_read(3) +
                         "Differs at program 0x0004: chip 0BAD, file 0BAE\r\n"
                         "Differs at user ID 0x2001: chip 0002, file 0009\r\n"
                         "Differs at configuration 0x2007: chip 11E4, file 11F4\r\n"
                         "Differs at EEPROM 0x01: chip 00, file 01\r\n"
                         "Chip does not match " +
                         other + ": 4 differences.\r\n" + FINAL_WAIT);
    EXPECT_EQ(r.status, 1);
    expect_clean_bench(r);

    const std::string same = dir.write("same.hex", small_program());
    r = run({"-y", "--verify", same});
    EXPECT_EQ(r.out, title_text() + identification() + CONFIG_SPACE_READ + words_read(6) +
                         bytes_read(3) + "Chip matches " + same + ".\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(memory), memory_before) << "verify wrote to the chip";
}

// Only what the program run would write is compared: words the file skips are not, every
// user ID is (0 where the file brings none), and so are bits 0 to 8 of the configuration
// word (those of a file without one are 0).
TEST_F(Operations, VerifyComparesWhatTheProgramRunWrites)
{
    program(small_program());
    const std::string gaps = dir.write("gaps.hex", hex_words(0, {0x2805}) + hex_words(4, {0x0BAD}) +
                                                       hex_words(0x2000, {1, 2, 3, 4}) +
                                                       hex_words(0x2007, {0x3FE4}) + HEX_END);
    ProgramResult r = run({"-y", "--verify", gaps});
    EXPECT_TRUE(r.out.ends_with(words_read(5) + "Chip matches " + gaps + ".\r\n")) << r.out;
    EXPECT_EQ(r.status, 0);

    // The last word below the calibration is compared like any other.
    const std::string last = dir.write("last.hex", hex_words(0x3FE, {0x3FFE}) + small_program());
    r = run({"-y", "--verify", last});
    EXPECT_TRUE(r.out.ends_with(words_read(1023) + bytes_read(3) +
                                "Differs at program 0x03FE: chip 3FFF, file 3FFE\r\n"
                                "Chip does not match " +
                                last + ": 1 difference.\r\n"))
        << r.out;
    EXPECT_EQ(r.status, 1);

    std::vector<std::uint16_t> code;
    for (std::uint16_t w = 0x0100; w < 0x010C; ++w) {
        code.push_back(w);
    }
    const std::string many = dir.write("many.hex", hex_words(0, code) + HEX_END);
    r = run({"-y", "--verify", many});
    std::string listed;
    for (unsigned a = 0; a < 10; ++a) {
        listed += format("Differs at program 0x%04X: chip %04X, file %04X\r\n", a,
                         a < CODE.size() ? CODE[a] : 0x3FFFu, 0x0100 + a);
    }
    // Words 0 to 11, four user IDs, the configuration word.
    EXPECT_TRUE(r.out.ends_with(words_read(12) + listed + "... and 7 more\r\nChip does not match " +
                                many + ": 17 differences.\r\n"))
        << r.out;
    EXPECT_EQ(r.status, 1);
}

// The word at 0x3FF is the chip's calibration: compared only when --osccal says what the
// program run would put there.
TEST_F(Operations, VerifyComparesTheOsccalWordOnlyWithOsccal)
{
    program(small_program());
    const std::string plain = dir.write("plain.hex", small_program());
    const std::string with_word =
        dir.write("word.hex", hex_words(0x3FF, {0x3400}) + small_program());
    struct Case {
        std::vector<std::string> options;
        std::string file;
        std::string ending;
        int status;
    };
    const Case cases[] = {
        {{}, with_word, words_read(6) + bytes_read(3) + "Chip matches " + with_word + ".\r\n", 0},
        {{"--osccal", "0x3440"}, plain, "Chip matches " + plain + ".\r\n", 0},
        {{"--osccal", "0x3450"},
         plain,
         words_read(1024) + bytes_read(3) +
             "Differs at program 0x03FF: chip 3440, file 3450\r\n"
             "Chip does not match " +
             plain + ": 1 difference.\r\n",
         1},
        {{"--osccal", "file"},
         with_word,
         "Differs at program 0x03FF: chip 3440, file 3400\r\nChip does not match " + with_word +
             ": 1 difference.\r\n",
         1},
        {{"--osccal", "file"},
         plain,
         title_text() + "--osccal file: " + plain +
             " brings no word for 0x3FF to compare with.\r\n",
         1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"-y", "--verify", c.file};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramResult r = run(args);
        EXPECT_TRUE(r.out.ends_with(c.ending)) << r.out;
        EXPECT_EQ(r.status, c.status) << r.out;
        expect_clean_bench(r);
    }
}

TEST_F(Operations, VerifyCannotCompareAProtectedOrDeadChip)
{
    const std::string file = dir.write("protected.hex", small_program(0x3F64));
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string ending;
    };
    const Case cases[] = {
        {"code protected",
         {},
         identification() + CONFIG_SPACE_READ +
             "Program memory is code protected: it reads as zeros and cannot be compared with " +
             file + ".\r\n" + FINAL_WAIT},
        // A dead chip that holds the data line low reads as a chip of no known type whose
        // configuration word is 0, both protections on.
        {"stuck low",
         {{"VIZEZORO_SIM_CHIP", "stuck-low"}},
         identification("an unknown type", 0) + CONFIG_SPACE_READ +
             "Program memory is code protected: it reads as zeros and cannot be compared with " +
             file + ".\r\n" + FINAL_WAIT},
        {"no chip",
         {{"VIZEZORO_SIM_CHIP", "none"}},
         "\rChip appears to be dead or not inserted in the programmer.\r\n"},
    };
    program(small_program(0x3F64));
    const std::string memory_before = read_file(memory);
    for (const Case& c : cases) {
        const ProgramResult r = run({"--verify", file}, KEYS, c.env);
        EXPECT_TRUE(r.out.ends_with(c.ending)) << c.name << ": " << r.out;
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find("supplies off"), std::string::npos) << r.err;
        EXPECT_EQ(read_file(memory), memory_before) << c.name;
    }
}

// The program run's reader and refusals, before the chip is powered.
TEST_F(Operations, VerifyRefusesAFileAsTheProgramRunDoes)
{
    const std::string missing = dir.file("missing.hex");
    ProgramResult r = run({"--verify", missing}, KEYS);
    EXPECT_EQ(r.out, title_text() + "Cannot open file " + missing + "\r\n");
    EXPECT_EQ(r.status, 1);
    const std::string large = dir.write("large.hex", hex_words(0x400, {1}) + HEX_END);
    r = run({"--verify", large}, KEYS);
    EXPECT_EQ(r.out, title_text() + "Cannot burn hexfile " + large +
                         ": program memory runs to word 0400, past the chip's last word 03FF "
                         "(1024 words)\r\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("violation:"), std::string::npos);
}

TEST_F(Operations, BlankCheckNamesTheFirstLocationThatIsNotBlank)
{
    struct Case {
        const char* name;
        std::string chip; // memory file records
        std::string result;
        std::string read = WHOLE_CHIP_READ;
    };
    const Case cases[] = {
        {"factory fresh", HEX_END, "Chip is blank.\r\n"},
        // The calibration is not looked at, whatever it holds.
        {"other calibration", hex_words(0x3FF, {0x0000}) + hex_words(0x2007, {0x01FF}) + HEX_END,
         "Chip is blank.\r\n"},
        {"last program word", hex_words(0x3FE, {0x3FFE}) + HEX_END,
         "First location not blank: program 0x03FE reads 3FFE.\r\n"
         "Chip is not blank: 1 location is not blank.\r\n"},
        {"user ID", hex_words(0x2003, {0x0000}) + HEX_END,
         "First location not blank: user ID 0x2003 reads 0000.\r\n"
         "Chip is not blank: 1 location is not blank.\r\n"},
        {"configuration bit 3", hex_words(0x2007, {0x1FF7}) + HEX_END,
         "First location not blank: configuration 0x2007 reads 11F7.\r\n"
         "Chip is not blank: 1 location is not blank.\r\n"},
        // Data protection alone (CPD, bit 8): the EEPROM cannot be read, and the word that
        // protects it is not blank.
        {"configuration bit 8", hex_words(0x2007, {0x1EFF}) + HEX_END,
         "First location not blank: configuration 0x2007 reads 10FF.\r\n"
         "Chip is not blank: 1 location is not blank.\r\n",
         CONFIG_SPACE_READ + words_read(1024) +
             "Data EEPROM is read protected: it reads as zeros and is not checked.\r\n"},
        {"last EEPROM byte", hex_eeprom(0x7F, {0x00}) + hex_eeprom(0x10, {0xFE}) + HEX_END,
         "First location not blank: EEPROM 0x10 reads FE.\r\n"
         "Chip is not blank: 2 locations are not blank.\r\n"},
    };
    for (const Case& c : cases) {
        seed(c.chip);
        const ProgramResult r = run({"--blank-check"}, KEYS);
        EXPECT_EQ(r.out, title_text() + PROMPTS + identification() + c.read + c.result + FINAL_WAIT)
            << c.name;
        EXPECT_EQ(r.status, c.result.starts_with("Chip is blank") ? 0 : 1) << c.name;
        expect_clean_bench(r);
    }

    // A programmed chip: words 0, 1, 3, 4, 5, the four user IDs, the configuration word and
    // three EEPROM bytes.
    program(small_program());
    ProgramResult r = run({"-y", "--blank-check"});
    EXPECT_EQ(r.out, title_text() + identification() + WHOLE_CHIP_READ +
                         "First location not blank: program 0x0000 reads 2805.\r\n"
                         "Chip is not blank: 13 locations are not blank.\r\n");
    EXPECT_EQ(r.status, 1);

    // A protected area cannot be looked at; the configuration word that protects it is not
    // blank.
    program(small_program(0x3E64));
    r = run({"-y", "--blank-check"});
    EXPECT_EQ(r.out, title_text() + identification() + CONFIG_SPACE_READ +
                         "Program memory is code protected: it reads as zeros and is not "
                         "checked.\r\n"
                         "Data EEPROM is read protected: it reads as zeros and is not checked.\r\n"
                         "First location not blank: user ID 0x2000 reads 0001.\r\n"
                         "Chip is not blank: 5 locations are not blank.\r\n");
    EXPECT_EQ(r.status, 1);
}

TEST_F(Operations, EraseLeavesABlankChipWithItsCalibration)
{
    seed(OWN_CALIBRATION);
    program(small_program());
    const ProgramResult r = run({"--erase"}, "y" + KEYS);
    EXPECT_EQ(r.out, title_text() +
                         "Erasing the chip: program memory, user IDs, configuration word and "
                         "data EEPROM.\r\nThe OSCCAL word and the bandgap bits are kept.\r\n" +
                         QUESTION + PROMPTS + identification() + calibration_read(0x3450, 2) +
                         "Bulk erasing chip... Done\r\nBurning OSCCAL word... Done\r\n"
                         "Burning configuration word 1 of 1... Done\r\n"
                         "Erase Successful.\r\n" +
                         FINAL_WAIT);
    EXPECT_EQ(r.status, 0);
    expect_clean_bench(r);

    const ChipMemory chip = read_chip_memory(memory);
    ChipMemory blank = factory_chip();
    blank.program[0x3FF] = 0x3450;
    EXPECT_EQ(chip.program, blank.program);
    EXPECT_EQ(chip.user_ids, blank.user_ids);
    EXPECT_EQ(chip.config & 0x31FFu, 0x21FFu);
    EXPECT_EQ(chip.eeprom, blank.eeprom);

    const ProgramResult check = run({"-y", "--blank-check"});
    EXPECT_TRUE(check.out.ends_with("Chip is blank.\r\n")) << check.out;
    EXPECT_EQ(check.status, 0);

    // Any answer but y leaves the chip as it is, unpowered.
    const std::string memory_before = read_file(memory);
    const ProgramResult no = run({"--erase"}, "n");
    EXPECT_TRUE(no.out.ends_with(QUESTION + ABORTING)) << no.out;
    EXPECT_EQ(no.status, 1);
    EXPECT_EQ(read_file(memory), memory_before);
}

// The erase guards the calibration as the program run does: a protected chip, whose OSCCAL
// word reads as zeros, is refused untouched until the operator gives the word.
TEST_F(Operations, EraseRefusesACalibrationThatCannotBeTheChips)
{
    program(small_program(0x3F64)); // code protected
    const std::string memory_before = read_file(memory);
    ProgramResult r = run({"-y", "--erase"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("The chip is code protected"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Bulk erasing chip"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("supplies off"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(memory), memory_before);

    r = run({"-y", "--erase", "--osccal", "0x3458"});
    EXPECT_EQ(r.status, 0) << r.out;
    expect_clean_bench(r);
    const ChipMemory chip = read_chip_memory(memory);
    EXPECT_EQ(chip.program[0x3FF], 0x3458);
    EXPECT_EQ(chip.config & 0x31FFu, 0x11FFu);
    const std::string record = read_file(dir.file("vizezoro/calibration.log"));
    EXPECT_NE(record.find(" osccal=0000 written=3458 bandgap=1 ids=0001,0002,0003,0004 "
                          "new_ids=3FFF,3FFF,3FFF,3FFF config=1164 op=erase\n"),
              std::string::npos)
        << record;
}

// A cell that no longer takes a write fails the erase as it fails the program run.
TEST_F(Operations, EraseFailsAtACellThatRefusesItsWrite)
{
    const std::pair<const char*, std::string> cases[] = {
        {"program@0x3FF",
         "Burning OSCCAL word... \r\nOSCCAL Failed! Wrote 3440, Verified as 3FFF!\r\n"},
        {"program@0x2007", "Burning configuration word 1 of 1... \r\nConfiguration Failed! Wrote "
                           "11FF, Verified as 31FF!\r\n"},
    };
    for (const auto& [fault, ending] : cases) {
        std::filesystem::remove(memory);
        const ProgramResult r = run({"-y", "--erase"}, "", {{"VIZEZORO_SIM_FAULT", fault}});
        EXPECT_TRUE(r.out.ends_with(ending)) << r.out;
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("supplies off"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("violation:"), std::string::npos) << r.err;
    }
}

TEST_F(Operations, InfoShowsTheChipAndWritesNothing)
{
    program(small_program());
    const std::string memory_before = read_file(memory);
    ProgramResult r = run({"--info"}, KEYS);
    EXPECT_EQ(r.out, title_text() + PROMPTS + identification() + calibration_read() +
                         CONFIG_SPACE_READ +
                         "               User ID words: 0001 0002 0003 0004\r\n"
                         "          Configuration word: 11E4\r\n" +
                         decoded(0x3FE4) + last_record_text() + FINAL_WAIT);
    EXPECT_EQ(r.status, 0);
    expect_clean_bench(r);
    EXPECT_EQ(read_file(memory), memory_before);

    program(small_program(0x3F64), {{"VIZEZORO_SIM_CHIP", "12F675"}});
    r = run({"-y", "--info"}, "", {{"VIZEZORO_SIM_CHIP", "12F675"}});
    EXPECT_EQ(r.out, title_text() + identification("a PICF12F675", 0x0FC4) +
                         calibration_read(0x0000, 1) + CONFIG_SPACE_READ +
                         "Program memory is code protected: the OSCCAL word reads as zeros.\r\n"
                         "               User ID words: 0001 0002 0003 0004\r\n"
                         "          Configuration word: 1164\r\n" +
                         decoded(0x3F64) + last_record_text());
    EXPECT_EQ(r.status, 0);
}

// The records of a hex file by load offset, the end record at 0x10000.
std::map<unsigned, std::string> records_of(const std::string& text)
{
    std::map<unsigned, std::string> records;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const unsigned offset = unsigned(std::stoul(line.substr(3, 4), nullptr, 16));
        records[line.substr(7, 2) == "01" ? 0x10000 : offset] = line;
    }
    return records;
}

TEST_F(Operations, ReadLeavesOutWhatProtectionHides)
{
    program(small_program(0x3F64));
    const std::string file = dir.file("protected.hex");
    const ProgramResult r = run({"-y", "--read", file});
    EXPECT_EQ(r.out, title_text() + identification() + CONFIG_SPACE_READ +
                         "Program memory is code protected: it reads as zeros and is left out of " +
                         file + ".\r\n" + bytes_read(128) + "Chip read into " + file +
                         ", but for its protected memory.\r\n");
    EXPECT_EQ(r.status, 1);
    const std::map<unsigned, std::string> records = records_of(read_file(file));
    EXPECT_GE(records.begin()->first, 0x4000u) << "program memory in the file";
    EXPECT_EQ(records.at(0x400E), hex_record(0x400E, {0x64, 0x11}).substr(0, 15));
    EXPECT_TRUE(records.count(0x4200)) << "the EEPROM left out";
    EXPECT_EQ(read_chip_memory(file).eeprom, read_chip_memory(memory).eeprom);
}

// The file is written only when the whole read is done, and a path that cannot be written
// is told before the chip is powered.
TEST_F(Operations, AFailedReadLeavesTheFileAsItWas)
{
    const std::string earlier = dir.write("earlier.hex", "an earlier backup\n");
    ProgramResult r = run({"--read", earlier}, KEYS, {{"VIZEZORO_SIM_CHIP", "none"}});
    EXPECT_TRUE(r.out.ends_with("\rChip appears to be dead or not inserted in the programmer.\r\n"))
        << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(earlier), "an earlier backup\n");

    const std::string nowhere = dir.file("no-folder") + "/chip.hex";
    r = run({"--read", nowhere}, KEYS);
    EXPECT_EQ(r.out, title_text() + "Cannot write " + nowhere + ": " + dir.file("no-folder") +
                         ": No such file or directory\r\n");
    EXPECT_EQ(r.status, 1);
    r = run({"--read", dir.path()}, KEYS);
    EXPECT_EQ(r.out, title_text() + "Cannot write " + dir.path() + ": it is a folder\r\n");
    EXPECT_EQ(r.status, 1);
    // Nothing but the files the test made: no temporary file left behind.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"earlier.hex", "chip.hex"}));
}

// The file read from the chip is on the disk before it takes the name: a power failure after
// the rename cannot leave an empty or half-written file in place of an earlier backup.
TEST_F(Operations, TheReadFileIsOnTheDiskBeforeItTakesTheName)
{
    const std::string strace = find_strace();
    if (strace.empty()) {
        GTEST_SKIP() << "strace is not installed: the order of the calls cannot be seen";
    }
    program(small_program());
    const std::string file = dir.write("backup.hex", "an earlier backup\n");
    const std::string calls = dir.file("calls");
    const ProgramResult r =
        run_program({{"-y", "--read", file},
                     {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", dir.path()}},
                     "",
                     {strace, "-f", "-y", "-o", calls, "-e",
                      "trace=write,fsync,fdatasync,rename,renameat,renameat2"}});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_chip_memory(file).program, read_chip_memory(memory).program);
    // The calls on the temporary file, in order: the writes, the flush, the rename.
    std::string on_temporary;
    std::istringstream in(read_file(calls));
    for (std::string line; std::getline(in, line);) {
        if (line.find("/.backup.hex.tmp-") != std::string::npos) {
            const std::size_t name = line.find_first_not_of("0123456789 ");
            on_temporary += line.substr(name, line.find('(', name) - name) + " ";
        }
    }
    EXPECT_TRUE(std::regex_match(on_temporary, std::regex("(write )+fsync rename(at|at2)? ")))
        << read_file(calls);
}

// Begin Programming (8) and the two bulk erases (9, 11) seen on the connector: the
// read-only operations send neither, the program run and the erase both.
TEST_F(Operations, ReadOnlyOperationsNeverWriteOrEraseOnTheTrace)
{
    program(small_program());
    const std::string file = dir.write("file.hex", small_program());
    struct Case {
        std::vector<std::string> args;
        bool writes;
    };
    const Case cases[] = {
        {{"-y", "--read", dir.file("read.hex")}, false},
        {{"-y", "--verify", file}, false},
        {{"-y", "--blank-check"}, false},
        {{"-y", "--info"}, false},
        {{"-y", "--erase"}, true},
        {{"-y", file}, true},
    };
    const auto record_lines = [this] {
        const std::string record = read_file(dir.file("vizezoro/calibration.log"));
        return std::count(record.begin(), record.end(), '\n');
    };
    for (const Case& c : cases) {
        const std::string trace = dir.file("trace.vcd");
        const auto lines_before = record_lines();
        const ProgramResult r = run(c.args, "", {{"VIZEZORO_SIM_TRACE", trace}});
        EXPECT_LE(r.status, 1) << r.out;
        // Only a run that erases records the chip's calibration first.
        EXPECT_EQ(record_lines() - lines_before, c.writes ? 1 : 0) << c.args[1];
        const std::vector<unsigned> commands = commands_in_trace(read_file(trace));
        const std::set<unsigned> sent(commands.begin(), commands.end());
        EXPECT_TRUE(sent.count(4) && sent.count(6)) << c.args[1];
        for (unsigned code : {8u, 9u, 11u}) {
            EXPECT_EQ(sent.count(code) != 0, c.writes) << c.args[1] << ", command " << code;
        }
    }
}

} // namespace
