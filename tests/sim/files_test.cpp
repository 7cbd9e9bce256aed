// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The simulated programmer's own files through the real binary: the memory file read with a
// bound, claimed for one run at a time, never torn, saved after each bulk erase; write
// failures of the memory file and the trace reported; neither may be the hex file itself.
#include "sim/simulator.h"
#include "support/chip_memory.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/running_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string KEYS = "y  x";

std::vector<std::uint16_t> image_words()
{
    return {0x2805, 0x0000, 0x3FFF, 0x0009, 0x0BAD, 0x1683, 0x3001, 0x3002};
}

std::string image_hex()
{
    return hex_words(0, image_words()) + hex_words(0x2007, {0x3FE4}) + hex_eeprom(0, {0x11, 0x22}) +
           HEX_END;
}

void expect_holds_the_image(const ChipMemory& chip)
{
    const std::vector<std::uint16_t> words = image_words();
    EXPECT_TRUE(std::equal(words.begin(), words.end(), chip.program.begin()));
    EXPECT_EQ(chip.program[0x3FF], 0x3440);
    EXPECT_EQ(chip.eeprom[1], 0x22);
}

class SimFiles : public ::testing::Test {
protected:
    TempDir dir;
    std::string memory = dir.file("chip.hex");
    std::string image = dir.write("image.hex", image_hex());
};

// A memory file that is no file, or larger than any chip's memory, is refused before
// anything else happens, and left as it is.
TEST_F(SimFiles, AnEndlessOrHugeMemoryFileIsRefused)
{
    const std::string huge = dir.write("huge.hex", std::string(100000, '\n') + HEX_END);
    struct Case {
        std::string path;
        std::string message;
    };
    for (const Case& c :
         {Case{"/dev/zero", "vizezoro: cannot read VIZEZORO_SIM_MEMORY file /dev/zero: not a "
                            "regular file\n"},
          Case{huge, "vizezoro: VIZEZORO_SIM_MEMORY file " + huge +
                         " is larger than a chip's memory can make (more than 65536 bytes): "
                         "not a memory file\n"}}) {
        const ProgramResult r = run_program({{image}, {{"VIZEZORO_SIM_MEMORY", c.path}}, KEYS});
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_EQ(read_file(huge).size(), 100000 + HEX_END.size());
}

// While one run holds the chip (here at the question), a second one is refused at once,
// before it prints anything; the first then finishes and the chip is as it left it.
TEST_F(SimFiles, ASecondRunOnTheSameChipIsRefused)
{
    PtySession first({image}, {{"VIZEZORO_SIM_MEMORY", memory}});
    ASSERT_TRUE(first.wait_for("Proceed? (y/n)"));
    const ProgramResult second = run_program({{image}, {{"VIZEZORO_SIM_MEMORY", memory}}, KEYS});
    EXPECT_EQ(second.err, "vizezoro: VIZEZORO_SIM_MEMORY file " + memory +
                              " is in use: another run of the simulated programmer holds this "
                              "chip. Let that run end, or give this one a memory file of its "
                              "own\n");
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.status, 1);
    first.type(KEYS);
    EXPECT_EQ(first.finish(), 0);
    expect_holds_the_image(read_chip_memory(memory));
    const ProgramResult third = run_program({{image}, {{"VIZEZORO_SIM_MEMORY", memory}}, KEYS});
    EXPECT_EQ(third.status, 0) << third.err;
}

// Many runs on one chip at once: each either programs it whole or is refused, and the file
// is a whole memory file afterwards.
TEST_F(SimFiles, ConcurrentRunsNeverTearTheMemoryFile)
{
    constexpr int RUNS = 24;
    std::vector<ProgramResult> results(RUNS);
    std::vector<std::thread> threads;
    for (int i = 0; i < RUNS; ++i) {
        threads.emplace_back([&, i] {
            results[std::size_t(i)] =
                run_program({{image}, {{"VIZEZORO_SIM_MEMORY", memory}}, KEYS});
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    int completed = 0;
    for (const ProgramResult& r : results) {
        if (r.status == 0) {
            ++completed;
            EXPECT_NE(r.err.find("sim: 0 violations"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(" is in use: "), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
    EXPECT_GE(completed, 1);
    expect_holds_the_image(read_chip_memory(memory));
    // No temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"chip.hex", "image.hex"}));
}

// Killed after the bulk erase, the chip comes back erased, as a real one would; before the
// run it held other data.
TEST_F(SimFiles, AKillAfterTheEraseLeavesAnErasedChip)
{
    std::FILE* file = std::fopen(memory.c_str(), "w");
    ASSERT_NE(file, nullptr);
    const std::string old_contents = hex_words(0, {0x1111, 0x2222, 0x3333}) +
                                     hex_eeprom(0, {0x44, 0x55}) + hex_words(0x3FF, {0x3450}) +
                                     HEX_END;
    std::fputs(old_contents.c_str(), file);
    std::fclose(file);
    RunningProgram run(
        {{image}, {{"VIZEZORO_SIM_REALTIME", "1"}, {"VIZEZORO_SIM_MEMORY", memory}}, KEYS});
    ASSERT_TRUE(run.wait_for("Bulk erasing chip... Done\r\n")) << run.out();
    run.signal(SIGKILL);
    run.finish();
    const ChipMemory chip = read_chip_memory(memory);
    for (unsigned a = 0; a < 8; ++a) {
        EXPECT_EQ(chip.program[a], 0x3FFF) << a;
    }
    EXPECT_EQ(chip.eeprom[0], 0xFF);
    EXPECT_EQ(chip.eeprom[1], 0xFF);
}

// A trace that cannot be written is reported with its path and cause, and the run, which
// goes on to its end, ends with status 1.
TEST_F(SimFiles, ATraceThatCannotBeWrittenIsReported)
{
    const ProgramResult r = run_program(
        {{image}, {{"VIZEZORO_SIM_TRACE", "/dev/full"}, {"VIZEZORO_SIM_MEMORY", memory}}, KEYS});
    EXPECT_NE(r.out.find("Programming Successful."), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("sim: cannot write VIZEZORO_SIM_TRACE file /dev/full: No space left on "
                         "device\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("supplies off"), std::string::npos) << r.err;
    expect_holds_the_image(read_chip_memory(memory));
}

// On a full disk every save after the erase fails: the first failure is reported, the run
// ends with status 1, and the file still holds what was last written whole.
TEST_F(SimFiles, AMemoryFileOnAFullDiskIsReported)
{
    const std::string small = dir.file("small");
    ASSERT_EQ(mkdir(small.c_str(), 0700), 0);
    const std::string chip = small + "/chip.hex";
    // Room for one memory file and a page more: the save's temporary file does not fit.
    const ProgramResult r =
        run_program({{image}, {{"VIZEZORO_SIM_MEMORY", chip}}, KEYS, {}, [&] {
                         if (unshare(CLONE_NEWNS) != 0 ||
                             mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                             mount("tmpfs", small.c_str(), "tmpfs", 0, "size=12k") != 0) {
                             _exit(77);
                         }
                     }});
    if (r.status == 77) {
        GTEST_SKIP() << "no small file system can be mounted here";
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Programming Successful."), std::string::npos) << r.out;
    const std::string line =
        "sim: cannot write VIZEZORO_SIM_MEMORY file " + chip + ": No space left on device\n";
    int reports = 0;
    for (std::size_t at = r.err.find(line); at != std::string::npos;
         at = r.err.find(line, at + 1)) {
        ++reports;
    }
    EXPECT_EQ(reports, 1) << r.err; // once, not for every write that follows
    EXPECT_NE(r.err.find("supplies off"), std::string::npos) << r.err;
}

// The trace or the memory file named as the hex file too (under its own name, another or
// a link) would overwrite it: the hex file is refused and left exactly as it was.
TEST_F(SimFiles, AnOutputThatIsTheHexFileIsRefused)
{
    const std::string link = dir.file("link.hex");
    ASSERT_EQ(symlink(image.c_str(), link.c_str()), 0);
    struct Case {
        const char* variable;
        std::string output;
        std::string role;
    };
    for (const Case& c : {Case{"VIZEZORO_SIM_TRACE", image, "VIZEZORO_SIM_TRACE"},
                          Case{"VIZEZORO_SIM_TRACE", link, "VIZEZORO_SIM_TRACE"},
                          Case{"VIZEZORO_SIM_MEMORY", image, "VIZEZORO_SIM_MEMORY"},
                          Case{"VIZEZORO_SIM_MEMORY", link, "VIZEZORO_SIM_MEMORY"}}) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.output);
        const ProgramResult r = run_program({{image}, {{c.variable, c.output}}, KEYS});
        EXPECT_EQ(r.out, title_text() + "Cannot read file " + image + ": The same file as " +
                             c.role + ", which this run writes\r\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(image), image_hex());
    }
    // The path typed at the prompt, after the trace was opened.
    const ProgramResult r = run_program({{}, {{"VIZEZORO_SIM_TRACE", image}}, image + "\n" + KEYS});
    EXPECT_TRUE(r.out.ends_with("Cannot read file " + image +
                                ": The same file as VIZEZORO_SIM_TRACE, which this run writes\r\n"))
        << r.out;
    EXPECT_EQ(read_file(image), image_hex());
}

// The same claim on the bench of a test: a second simulated programmer on one file is
// refused until the first one has finished.
TEST(SimMemoryClaim, HoldsUntilTheRunFinishes)
{
    TempDir dir;
    SimOptions options;
    options.memory_path = dir.file("chip.hex");
    SimulatedProgrammer first(options);
    ASSERT_EQ(first.error(), "");
    EXPECT_NE(SimulatedProgrammer(options).error().find(" is in use: "), std::string::npos);
    first.finish();
    EXPECT_EQ(SimulatedProgrammer(options).error(), "");
}

} // namespace
