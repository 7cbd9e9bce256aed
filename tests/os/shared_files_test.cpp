// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The serial file and the production log are names the operator gives: what stands there
// may be anything. Only a regular file is read or appended to, and a named pipe without a
// writer is refused at once instead of holding the run (ctest's timeout would end a test
// that hung there).
#include "os/shared_files.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(SharedFiles, OnlyARegularFileIsReadOrAppendedTo)
{
    const TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string serial = dir.write("serial", "41\n");
    std::filesystem::create_symlink(serial, dir.file("link"));
    struct Case {
        std::string path;
        const char* read;   // read_small_file's refusal; "" where it reads the file
        bool absent;        // what read_small_file says of it
        const char* append; // open_for_appending's refusal; "" where it opens the file
    };
    const Case cases[] = {
        {dir.file("missing"), "No such file or directory", true, ""},
        {dir.path(), "it is not a regular file", false, "Is a directory"},
        {fifo, "it is not a regular file", false, "it is not a regular file"},
        {"/dev/null", "it is not a regular file", false, "it is not a regular file"},
        // A link is followed to be read, never to be written through.
        {dir.file("link"), "", false, "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        std::string contents = "left from before";
        bool absent = !c.absent;
        std::string error;
        EXPECT_EQ(read_small_file(c.path, 64, contents, absent, error), c.read[0] == '\0')
            << c.path;
        EXPECT_EQ(absent, c.absent) << c.path;
        if (c.read[0] != '\0') {
            EXPECT_EQ(error, c.read) << c.path;
            EXPECT_EQ(contents, "") << c.path;
        } else {
            EXPECT_EQ(contents, "41\n") << c.path;
        }

        error.clear();
        const int fd = open_for_appending(c.path, error);
        EXPECT_EQ(fd >= 0, c.append[0] == '\0') << c.path;
        EXPECT_EQ(error, c.append) << c.path;
        if (fd >= 0) {
            close(fd);
        }
    }
    // The missing file was made for appending, and nothing was made in the link's place.
    EXPECT_EQ(read_file(dir.file("missing")), "");
    EXPECT_EQ(read_file(serial), "41\n");
}

// A file larger than such a file can be is refused, not cut short.
TEST(SharedFiles, ASmallFileIsReadWholeOrNotAtAll)
{
    const TempDir dir;
    std::string contents;
    bool absent = true;
    std::string error;
    EXPECT_TRUE(
        read_small_file(dir.write("fits", std::string(64, '7')), 64, contents, absent, error));
    EXPECT_EQ(contents, std::string(64, '7'));
    EXPECT_FALSE(absent);
    EXPECT_FALSE(
        read_small_file(dir.write("long", std::string(65, '7')), 64, contents, absent, error));
    EXPECT_EQ(error, "it is larger than such a file can be");
    EXPECT_FALSE(absent);
}

} // namespace
