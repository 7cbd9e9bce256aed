// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The SHA-256 of a file, against the values sha256sum gives, and the files that have none.
#include "os/file_digest.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

TEST(FileSha256, IsWhatSha256sumPrints)
{
    struct Case {
        const char* name;
        std::string contents;
        const char* sha256; // sha256sum of the same bytes
    };
    const Case cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"a small hex file with CR LF line ends",
         ":020000000528D1\r\n:02400E00E43F8D\r\n:00000001FF\r\n",
         "1d469ffd60b8e96364a9ceedc0653f5467d4944faf38fecca2e2a209d137e075"},
        // More than one read of the file: a million bytes.
        {"a million a's", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    const TempDir dir;
    for (const Case& c : cases) {
        std::string failure = "left from before";
        EXPECT_EQ(file_sha256(dir.write("file", c.contents), failure), c.sha256) << c.name;
        EXPECT_EQ(failure, "") << c.name;
    }
}

TEST(FileSha256, AFileThatCannotBeReadWholeHasNone)
{
    const TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* failure;
    };
    const Case cases[] = {
        {dir.file("missing.hex"), "No such file or directory"},
        {dir.path(), "not a regular file"},
        // Not opened for good: a pipe would be read away, and one without a writer would
        // hold the open.
        {fifo, "not a regular file"},
        {"/dev/zero", "not a regular file"},
    };
    for (const Case& c : cases) {
        std::string failure;
        EXPECT_EQ(file_sha256(c.path, failure), "") << c.path;
        EXPECT_EQ(failure, c.failure) << c.path;
    }
}

} // namespace
