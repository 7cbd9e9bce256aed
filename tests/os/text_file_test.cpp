// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Text files as DOS, Unix and old Macs wrote them: every kind of line end, Ctrl-Z the end,
// lines cut at the reader's limit, and the failures that are not the end of a file.
#include "os/text_file.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t LIMIT = 254;

// The lines of a file holding `bytes`, as the reader returns them, until it returns 0.
std::vector<std::string> lines_of(const std::string& bytes)
{
    const TempDir dir;
    const std::string path = dir.write("text", bytes);

    std::vector<std::string> lines;
    TextFile file;
    EXPECT_TRUE(text_file_open(file, path.c_str()));
    char line[LIMIT + 1];
    for (std::size_t count; (count = text_file_read_line(file, line, LIMIT)) != 0;) {
        EXPECT_EQ(line[count], '\0');
        lines.emplace_back(line, count);
    }
    // Past the end the reader stays at the end.
    EXPECT_EQ(text_file_read_line(file, line, LIMIT), 0u);
    text_file_close(file);
    return lines;
}

using Lines = std::vector<std::string>;

// Carriage returns before a line feed are dropped (CRLF, and CR CR LF from a file converted
// twice); any other carriage return ends a line, so a CR-only file reads as with LF ends.
TEST(TextFile, EveryKindOfLineEndReadsAsALineFeed)
{
    EXPECT_EQ(lines_of(":00\r\n\r\n:01\r\r\nx\n"), (Lines{":00\n", "\n", ":01\n", "x\n"}));
    EXPECT_EQ(lines_of(":00\r:01\r\r:02\r\r"), (Lines{":00\n", ":01\n", "\n", ":02\n", "\n"}));
    EXPECT_EQ(lines_of("a\rb\r\nc\nd\r\x1A e"), (Lines{"a\n", "b\n", "c\n", "d\n"}));
}

TEST(TextFile, ControlZEndsTheFile)
{
    EXPECT_EQ(lines_of("one\n\x1Atwo\n"), (Lines{"one\n"}));
    EXPECT_EQ(lines_of("ab\x1A\ncd\n"), (Lines{"ab"}));
}

TEST(TextFile, LongLinesAreCutAtTheLimitAndGoOnAsTheNextLine)
{
    const std::string a(LIMIT, 'a');
    EXPECT_EQ(lines_of(a + "bcd\n"), (Lines{a, "bcd\n"}));
    // Exactly the limit, then the line end: the line end comes alone.
    EXPECT_EQ(lines_of(a + "\nz"), (Lines{a, "\n", "z"}));
    // The carriage returns of a line end are gone before the count.
    EXPECT_EQ(lines_of(a + "\r\r\nz"), (Lines{a, "\n", "z"}));
    EXPECT_EQ(lines_of(a + "\rz"), (Lines{a, "\n", "z"}));
}

TEST(TextFile, NulCharactersAreKeptAndCounted)
{
    EXPECT_EQ(lines_of(std::string("a\0b\n\0", 5)),
              (Lines{std::string("a\0b\n", 4), std::string("\0", 1)}));
}

TEST(TextFile, MissingFileDoesNotOpen)
{
    TextFile file;
    EXPECT_FALSE(text_file_open(file, "/nonexistent/vizezoro/file.hex"));
    EXPECT_EQ(file.fault, TextFileFault::cannot_open);
    EXPECT_STREQ(text_file_cause(file), "No such file or directory");
}

// A name that opens but is no file to read is refused at the open: a directory (whose read
// would fail), a device that never ends, a pipe that would make the open wait for a writer.
TEST(TextFile, OnlyARegularFileOpens)
{
    const TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* cause;
    };
    for (const Case& c :
         {Case{dir.path(), "Is a directory"}, Case{"/dev/zero", "Not a regular file"},
          Case{fifo, "Not a regular file"}}) {
        TextFile file;
        EXPECT_FALSE(text_file_open(file, c.path.c_str())) << c.path;
        EXPECT_EQ(file.fault, TextFileFault::not_regular) << c.path;
        EXPECT_STREQ(text_file_cause(file), c.cause);
        char line[LIMIT + 1];
        EXPECT_EQ(text_file_read_line(file, line, LIMIT), 0u);
    }
}

// A file that the run writes is not read, and its writer is told to leave it alone.
TEST(TextFile, AnOutputFileOfTheRunIsRefusedAsInput)
{
    const TempDir dir;
    const std::string path = dir.write("trace.vcd", "x\n");
    const std::string link = dir.file("other-name");
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    OutputFile output;
    output.role = "VIZEZORO_SIM_TRACE";
    output.device = info.st_dev;
    output.inode = info.st_ino;
    register_output_file(&output);
    TextFile file;
    EXPECT_FALSE(text_file_open(file, link.c_str()));
    EXPECT_EQ(file.fault, TextFileFault::output_file);
    EXPECT_STREQ(text_file_cause(file),
                 "The same file as VIZEZORO_SIM_TRACE, which this run writes");
    EXPECT_EQ(output.refused_as_input, 1);
    unregister_output_file(&output);
    EXPECT_TRUE(text_file_open(file, link.c_str()));
    text_file_close(file);
}

} // namespace
