// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// --read and the file it writes, through the real binary on the simulated programmer: what
// stands at the path before the run (a link, a file of its own mode, one the operator may not
// write, a device, the simulator's own files, a full file system) and what stands there after;
// a chip read into a file, what protection leaves out of it, and a failed read.
#include "run/operations/operations_fixture.h"
#include "support/chip_memory.h"
#include "support/run_program.h"
#include "support/running_program.h"
#include "support/small_file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string EARLIER = "an earlier backup, byte for byte\n";

std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ReadFile : public ::testing::Test {
protected:
    TempDir dir;
    std::string memory = dir.file("chip.hex");

    ProgramResult read(const std::string& path, std::map<std::string, std::string> env = {},
                       std::function<void()> in_child = {}, std::string binary = {})
    {
        env.emplace("VIZEZORO_SIM_MEMORY", memory);
        env.emplace("XDG_STATE_HOME", dir.path());
        return run_program(
            {{"-y", "--read", path}, env, "", {}, std::move(in_child), std::move(binary)});
    }

    // The file that a read of the factory-fresh chip writes where nothing stood.
    std::string fresh_image()
    {
        const std::string path = dir.file("reference.hex");
        const ProgramResult r = read(path);
        EXPECT_EQ(r.status, 0) << r.out;
        std::string text = read_file(path);
        fs::remove(path);
        return text;
    }
};

// What stands at the path, what the run says, and what stands there afterwards.
TEST_F(ReadFile, WhatStandsAtThePathIsKeptOrReplacedInItsPlace)
{
    const std::string image = fresh_image();
    const bool root = geteuid() == 0;
    struct Case {
        const char* name;
        std::function<std::string()> make; // makes what stands there; gives the path to name
        std::string refusal;               // after "Cannot write PATH: "; empty: written
        std::function<void(const std::string&)> check;
        bool as_nobody = false;
    };
    std::string backup = dir.file("backup.hex");
    std::string link = dir.file("link.hex");
    const auto untouched = [&](const std::string& path) { EXPECT_EQ(read_file(path), EARLIER); };
    std::vector<Case> cases = {
        {"a relative link",
         [&] {
             dir.write("backup.hex", EARLIER);
             fs::create_symlink("backup.hex", link);
             return link;
         },
         "",
         [&](const std::string&) {
             EXPECT_TRUE(fs::is_symlink(link));
             EXPECT_EQ(fs::read_symlink(link), "backup.hex");
             EXPECT_EQ(read_file(backup), image);
         }},
        {"a file of mode 0600",
         [&] {
             dir.write("backup.hex", EARLIER);
             chmod(backup.c_str(), 0600);
             return backup;
         },
         "",
         [&](const std::string&) {
             struct stat status {};
             ASSERT_EQ(stat(backup.c_str(), &status), 0);
             EXPECT_EQ(status.st_mode & 07777, 0600u);
             EXPECT_EQ(read_file(backup), image);
         }},
        {"a file the operator may not write",
         [&] {
             dir.write("backup.hex", EARLIER);
             chmod(backup.c_str(), 0444);
             return backup;
         },
         "Permission denied", untouched, root},
        {"a FIFO",
         [&] {
             mkfifo(backup.c_str(), 0600);
             return backup;
         },
         "it is a named pipe (FIFO)",
         [](const std::string& path) {
             struct stat status {};
             ASSERT_EQ(lstat(path.c_str(), &status), 0);
             EXPECT_TRUE(S_ISFIFO(status.st_mode));
         }},
        {"a folder",
         [&] {
             fs::create_directory(backup);
             return backup;
         },
         "it is a folder", [](const std::string& path) { EXPECT_TRUE(fs::is_directory(path)); }},
        {"a link to a FIFO",
         [&] {
             mkfifo(backup.c_str(), 0600);
             fs::create_symlink(backup, link);
             return link;
         },
         "it leads to " + backup + ", a named pipe (FIFO)",
         [&](const std::string&) { EXPECT_TRUE(fs::is_symlink(link)); }},
    };
    if (root) {
        // A copy of /dev/null's node, which the run must not turn into a file.
        cases.push_back({"a character device",
                         [&] {
                             mknod(backup.c_str(), S_IFCHR | 0666, makedev(1, 3));
                             return backup;
                         },
                         "it is a character device",
                         [](const std::string& path) {
                             struct stat status {};
                             ASSERT_EQ(lstat(path.c_str(), &status), 0);
                             EXPECT_TRUE(S_ISCHR(status.st_mode));
                         }});
    }
    // The user nobody must reach the chip's memory file and the folder.
    chmod(dir.path().c_str(), 0777);
    for (const Case& c : cases) {
        for (const std::string& name : names_in(dir.path())) {
            fs::remove_all(dir.file(name));
        }
        const std::string path = c.make();
        const ProgramResult r =
            c.as_nobody ? read(path, {}, as_user(65534), binary_for_any_user()) : read(path);
        if (c.refusal.empty()) {
            EXPECT_EQ(r.status, 0) << c.name << ": " << r.out;
            EXPECT_TRUE(r.out.ends_with("Chip read into " + path + ".\r\n")) << c.name << r.out;
        } else {
            // Told before the chip is powered: the title, then the refusal.
            EXPECT_EQ(r.out, title_text() + "Cannot write " + path + ": " + c.refusal + "\r\n")
                << c.name;
            EXPECT_EQ(r.status, 1) << c.name;
        }
        EXPECT_EQ(r.err.find("violation:"), std::string::npos) << c.name << r.err;
        c.check(path);
        for (const std::string& name : names_in(dir.path())) {
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << c.name << ": " << name;
        }
    }
}

// "-" puts the hex file alone on standard output; the console's text goes to standard error.
// /dev/stdout on a pipe is written straight into it.
TEST_F(ReadFile, StandardOutputTakesTheHexFileAlone)
{
    const std::string image = fresh_image();
    ProgramResult r = read("-");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, image);
    EXPECT_TRUE(r.err.starts_with(title_text())) << r.err;
    EXPECT_NE(r.err.find("Chip read into -.\r\n"), std::string::npos) << r.err;

    // Other names of the same standard output: the hex alone there too, or the backup would
    // hold the console's lines and never read back.
    for (const std::string name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        r = read(name);
        EXPECT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(r.out, image) << name;
        EXPECT_TRUE(r.err.starts_with(title_text())) << name << r.err;
        EXPECT_NE(r.err.find("Chip read into " + name + ".\r\n"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));

    // The shell's redirection to a file: `vizezoro --read /dev/stdout > backup.hex`.
    const std::string backup = dir.file("backup.hex");
    r = read("/dev/stdout", {}, [backup] {
        const int fd = open(backup.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(backup), image);
}

// A name as long as the folder takes is written (its temporary file's name made to fit),
// and one a byte longer is refused before the chip is powered, not after the whole read.
TEST_F(ReadFile, ANameAsLongAsTheFolderTakesIsWrittenOrRefusedFirst)
{
    const std::string image = fresh_image();
    for (const std::size_t length : {243u, 250u, 255u}) {
        const std::string path = dir.file(std::string(length - 4, 'n') + ".hex");
        const ProgramResult r = read(path);
        EXPECT_EQ(r.status, 0) << length << r.out;
        EXPECT_EQ(read_file(path), image) << length;
        fs::remove(path);
    }
    const std::string path = dir.file(std::string(252, 'n') + ".hex");
    const ProgramResult r = read(path);
    EXPECT_EQ(r.out, title_text() + "Cannot write " + path + ": File name too long\r\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("sim: 0 violations, 0.0"), std::string::npos) << "the chip was powered";
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"chip.hex"})) << "no file left";
}

// The folder of the calibration record and the kept EEPROM files is no place for a backup: a
// read there would take the record's place, or stand among the files the record names.
TEST_F(ReadFile, TheCalibrationRecordsFolderIsRefused)
{
    ASSERT_EQ(run_program({{"-y", "--erase"},
                           {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", dir.path()}},
                           ""})
                  .status,
              0);
    const std::string record = dir.file("vizezoro/calibration.log");
    const std::string before = read_file(record);
    fs::create_symlink(dir.file("vizezoro"), dir.file("linked"));
    for (const std::string& path :
         {record, dir.file("vizezoro/backup.hex"), dir.file("linked/calibration.log")}) {
        const ProgramResult r = read(path);
        EXPECT_EQ(r.out, title_text() + "Cannot write " + path + ": it lies in " +
                             dir.file("vizezoro") +
                             ", which holds the calibration record and the chips' kept data "
                             "EEPROM; give the backup a place of its own\r\n");
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_EQ(read_file(record), before);
    EXPECT_FALSE(fs::exists(dir.file("vizezoro/backup.hex")));
}

// The simulated programmer's trace and memory file are written by this very run.
TEST_F(ReadFile, TheSimulatorsOwnFilesAreRefused)
{
    const std::string trace = dir.file("trace.vcd");
    ProgramResult r = read(trace, {{"VIZEZORO_SIM_TRACE", trace}});
    EXPECT_EQ(r.out, title_text() + "Cannot write " + trace +
                         ": The same file as VIZEZORO_SIM_TRACE, which this run writes\r\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(read_file(trace).starts_with("$")) << "the trace was replaced";

    const std::string before = read_file(memory);
    r = read(memory);
    EXPECT_EQ(r.out, title_text() + "Cannot write " + memory +
                         ": The same file as VIZEZORO_SIM_MEMORY, which this run writes\r\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(memory), before);
}

// A link as the simulated chip's memory file stays a link; the chip lives in its target.
TEST_F(ReadFile, AMemoryFileThatIsALinkStaysALink)
{
    const std::string target = dir.file("real-chip.hex");
    fs::create_symlink("real-chip.hex", memory);
    const ProgramResult r = run_program(
        {{"-y", "--erase"}, {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", dir.path()}}, ""});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::is_symlink(memory));
    EXPECT_EQ(read_chip_memory(target).program[0x3FF], 0x3440);
    for (const std::string& name : names_in(dir.path())) {
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    }
}

// Ctrl-C while the file goes to the disk (the flush held up for two seconds by strace): the
// earlier file stays, and no temporary file is left beside it.
TEST_F(ReadFile, AnInterruptDuringTheFlushLeavesNoTemporaryFile)
{
    const std::string strace = find_strace();
    if (strace.empty()) {
        GTEST_SKIP() << "strace is not installed: the flush cannot be held up";
    }
    const std::string backup = dir.write("backup.hex", EARLIER);
    RunningProgram program({{"-y", "--read", backup},
                            {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", dir.path()}},
                            "",
                            {strace, "-f", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                             "inject=fsync:delay_enter=2000000"}});
    ASSERT_TRUE(program.wait_for("Reading EEPROM data byte 128 of 128... Done"));
    pid_t pid = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pid < 0 && std::chrono::steady_clock::now() < deadline) {
        for (const std::string& name : names_in(dir.path())) {
            const std::string prefix = ".backup.hex.tmp-";
            if (name.starts_with(prefix)) {
                pid = pid_t(std::stol(name.substr(prefix.size())));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(pid, 0) << "no temporary file appeared";
    kill(pid, SIGINT);
    const ProgramResult r = program.finish();
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(r.out.ends_with("Aborting\r\n")) << r.out;
    EXPECT_EQ(read_file(backup), EARLIER);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"backup.hex", "chip.hex"}));
}

// A full file system, where the test may mount one: the backup and the calibration record
// lose nothing.
TEST_F(ReadFile, AFullFileSystemLosesNothing)
{
    const std::string full = dir.file("full");
    const SmallFileSystem small(full, "64k");
    if (!small.mounted()) {
        GTEST_SKIP() << SmallFileSystem::SKIPPED_BECAUSE;
    }
    const std::string backup = full + "/backup.hex";
    dir.write("full/backup.hex", EARLIER);
    // The record ends without its newline and fills its page, so the next line cannot be had.
    fs::create_directories(full + "/vizezoro");
    const std::string record = full + "/vizezoro/calibration.log";
    const std::string earlier_record = std::string(4095, 'r');
    dir.write("full/vizezoro/calibration.log", earlier_record);
    chmod(record.c_str(), 0600);
    {
        std::FILE* filler = std::fopen((full + "/filler").c_str(), "w");
        ASSERT_NE(filler, nullptr);
        const std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
               std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }
    ProgramResult r = read(backup);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Cannot write " + backup + ": "), std::string::npos) << r.out;
    EXPECT_EQ(read_file(backup), EARLIER);

    r = run_program(
        {{"-y", "--erase"}, {{"VIZEZORO_SIM_MEMORY", memory}, {"XDG_STATE_HOME", full}}, ""});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Warning: the calibration record cannot be written (" + record +
                         ": No space left on device)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_file(record), earlier_record);
    EXPECT_EQ(names_in(full), (std::vector<std::string>{"backup.hex", "filler", "vizezoro"}));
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

    // A protected chip gives part of an image: an earlier file stays, and the run fails.
    program(small_program(0x3F64));
    r = run({"-y", "--read", earlier});
    EXPECT_TRUE(r.out.ends_with(earlier + " is kept as it was: a read that leaves out protected "
                                          "memory does not replace a file.\r\n"))
        << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(earlier), "an earlier backup\n");
    std::filesystem::remove(dir.file("program.hex"));

    const std::string nowhere = dir.file("no-folder") + "/chip.hex";
    r = run({"--read", nowhere}, KEYS);
    EXPECT_EQ(r.out, title_text() + "Cannot write " + nowhere + ": " + dir.file("no-folder") +
                         ": No such file or directory\r\n");
    EXPECT_EQ(r.status, 1);
    r = run({"--read", dir.path()}, KEYS);
    EXPECT_EQ(r.out, title_text() + "Cannot write " + dir.path() + ": it is a folder\r\n");
    EXPECT_EQ(r.status, 1);
    // Nothing but the files the test made and the record: no temporary file left behind.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"earlier.hex", "chip.hex", "vizezoro"}));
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

} // namespace
