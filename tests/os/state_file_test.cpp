// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The operator's state files: where they go, and a line appended and on the disk.
#include "os/state_file.h"
#include "support/run_program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Sets the two variables for one test and puts them back afterwards.
class StateFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (auto& [name, value, had] : saved) {
            const char* old = std::getenv(name);
            had = old != nullptr;
            value = had ? old : "";
        }
    }
    void TearDown() override
    {
        for (auto& [name, value, had] : saved) {
            if (had) {
                setenv(name, value.c_str(), 1);
            } else {
                unsetenv(name);
            }
        }
    }
    struct Saved {
        const char* name;
        std::string value;
        bool had;
    };
    Saved saved[2] = {{"XDG_STATE_HOME", "", false}, {"HOME", "", false}};
    TempDir dir;
};

TEST_F(StateFolder, XdgStateHomeWhenAbsoluteElseUnderHome)
{
    struct Case {
        const char* state;
        const char* home;
        std::string folder;
    };
    const Case cases[] = {
        {"/var/state//", "/home/op", "/var/state"},
        {nullptr, "/home/op/", "/home/op/.local/state"},
        {"", "/home/op", "/home/op/.local/state"},
        {"rel", "/home/op", "/home/op/.local/state"},
        {nullptr, "/", "/.local/state"},
        {"rel", "rel", ""},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        for (const auto& [name, value] : {std::pair{"XDG_STATE_HOME", c.state}, {"HOME", c.home}}) {
            if (value != nullptr) {
                setenv(name, value, 1);
            } else {
                unsetenv(name);
            }
        }
        EXPECT_EQ(user_state_folder(), c.folder)
            << (c.state ? c.state : "unset") << " " << (c.home ? c.home : "unset");
    }
}

std::vector<std::string> lines_from_end(const std::string& relative, std::size_t longest = 100,
                                        std::size_t most = 1000000)
{
    std::vector<std::string> lines;
    const StateFileRead read =
        read_state_lines_from_end(relative, longest, [&](const std::string& line) {
            lines.push_back(line);
            return lines.size() < most;
        });
    EXPECT_FALSE(read.absent);
    EXPECT_EQ(read.failure, "");
    return lines;
}

TEST_F(StateFolder, AppendsLinesInNewFoldersOnlyTheOwnerCanRead)
{
    const std::string base = dir.file("base");
    setenv("XDG_STATE_HOME", base.c_str(), 1);
    EXPECT_EQ(append_state_line("a/b/record.log", "one"), "");
    EXPECT_EQ(append_state_line("a/b/record.log", "two words"), "");
    EXPECT_EQ(read_file(base + "/a/b/record.log"), "one\ntwo words\n");
    EXPECT_EQ(lines_from_end("a/b/record.log"), (std::vector<std::string>{"two words", "one"}));
    for (const auto& [name, mode] :
         {std::pair{"a", 0700u}, {"a/b", 0700u}, {"a/b/record.log", 0600u}}) {
        struct stat status {};
        ASSERT_EQ(stat((base + "/" + name).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode) << name;
    }
    for (const char* missing : {"a/missing", "no/such/folder.log"}) {
        const StateFileRead read =
            read_state_lines_from_end(missing, 100, [](const std::string&) { return true; });
        EXPECT_TRUE(read.absent) << missing;
        EXPECT_EQ(read.failure, "") << missing;
    }

    // Without XDG_STATE_HOME the walk starts at HOME, through .local/state.
    unsetenv("XDG_STATE_HOME");
    setenv("HOME", dir.path().c_str(), 1);
    EXPECT_EQ(append_state_line("v/r.log", "home"), "");
    EXPECT_EQ(read_file(dir.file(".local/state/v/r.log")), "home\n");
}

// A new state file is made whole, only the owner may read it, and it never takes the place
// of a file that stands there or goes through a link.
TEST_F(StateFolder, MakesANewFileWholeAndNeverReplacesOne)
{
    setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
    EXPECT_EQ(write_new_state_file("v/kept.hex", ":00000001FF\n"), "");
    EXPECT_EQ(read_file(dir.file("v/kept.hex")), ":00000001FF\n");
    struct stat status {};
    ASSERT_EQ(stat(dir.file("v/kept.hex").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(write_new_state_file("v/kept.hex", "other"),
              dir.file("v/kept.hex") + ": " + std::strerror(EEXIST));
    EXPECT_EQ(read_file(dir.file("v/kept.hex")), ":00000001FF\n");
    std::filesystem::create_symlink(dir.file("elsewhere"), dir.file("v/link.hex"));
    EXPECT_EQ(write_new_state_file("v/link.hex", "x"),
              dir.file("v/link.hex") + " is a symbolic link, which is not followed");
    EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere")));
}

// A line is whole or not there: one that a full disk cuts short is taken back, and one after a
// file that lacks its last newline starts a line of its own.
TEST_F(StateFolder, WritesALineWholeOrNotAtAll)
{
    setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
    const std::string path = dir.write("r.log", "earlier line without its end");
    EXPECT_EQ(append_state_line("r.log", "next"), "");
    EXPECT_EQ(read_file(path), "earlier line without its end\nnext\n");

    // A file size limit stops the write halfway, as a full disk does.
    const std::string before = read_file(path);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = limit;
    small.rlim_cur = before.size() + 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string refused = append_state_line("r.log", std::string(100, 'x'));
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(refused, path + ": " + std::strerror(EFBIG));
    EXPECT_EQ(read_file(path), before);
}

// Nothing is written through a link, in a folder of another user, into a FIFO (which would
// also hang the run) or in place of a folder.
TEST_F(StateFolder, RefusesWhatIsNotAPlainFileOfItsOwnInItsPlace)
{
    setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
    const std::string elsewhere = dir.file("elsewhere");
    std::filesystem::create_directory(elsewhere);
    std::filesystem::create_symlink(elsewhere, dir.file("linked"));
    EXPECT_EQ(append_state_line("linked/r.log", "x"),
              dir.file("linked") + " is a symbolic link, which is not followed");
    std::filesystem::create_symlink(dir.file("target"), dir.file("link.log"));
    EXPECT_EQ(append_state_line("link.log", "x"),
              dir.file("link.log") + " is a symbolic link, which is not followed");
    EXPECT_FALSE(std::filesystem::exists(dir.file("target")));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));

    ASSERT_EQ(mkfifo(dir.file("fifo.log").c_str(), 0600), 0);
    EXPECT_EQ(append_state_line("fifo.log", "x"), dir.file("fifo.log") + " is not a regular file");
    // Read, a FIFO is no record: it is there, and cannot be read as one.
    const StateFileRead fifo =
        read_state_lines_from_end("fifo.log", 100, [](const std::string&) { return true; });
    EXPECT_FALSE(fifo.absent);
    EXPECT_EQ(fifo.failure, dir.file("fifo.log") + " is not a regular file");

    dir.write("plain", "");
    EXPECT_EQ(append_state_line("plain/x.log", "x"),
              dir.file("plain") + ": " + std::strerror(ENOTDIR));

    if (geteuid() == 0) {
        std::filesystem::create_directory(dir.file("theirs"));
        ASSERT_EQ(chown(dir.file("theirs").c_str(), 4321, 4321), 0);
        EXPECT_EQ(append_state_line("theirs/r.log", "x"),
                  dir.file("theirs") +
                      " belongs to another user, and the superuser writes nothing there");
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("theirs")));
        // Reading a user's record is harmless: the superuser may show it.
        dir.write("theirs/r.log", "theirs\n");
        EXPECT_EQ(lines_from_end("theirs/r.log"), (std::vector<std::string>{"theirs"}));
    }
}

// Read from the end in pieces: lines across the pieces' edges come whole, an overlong one is
// passed over, and the reading stops when asked to.
TEST_F(StateFolder, ReadsLinesFromTheEndInPieces)
{
    setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
    std::string text;
    std::vector<std::string> expected;
    for (int i = 0; i < 3000; ++i) {
        const std::string line =
            "line " + std::to_string(i) + std::string(std::size_t(i % 70), '.');
        text += line + "\n";
        if (i == 1500) {
            text += std::string(200000, 'z') + "\n\n"; // overlong, then empty
        }
        expected.insert(expected.begin(), line);
    }
    dir.write("r.log", text + "last without its end");
    expected.insert(expected.begin(), "last without its end");
    EXPECT_EQ(lines_from_end("r.log"), expected);
    EXPECT_EQ(lines_from_end("r.log", 100, 2),
              (std::vector<std::string>{"last without its end", expected[1]}));
}

// A line that cannot be written (here past the file size limit, with SIGXFSZ ignored so
// that the write returns EFBIG as on a full disk) is reported, not taken for written.
TEST_F(StateFolder, AFailedWriteIsReported)
{
    const std::string path = dir.write("record.log", "one\n");
    setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
    // The standard error that the test reads is a file too: the limit is lifted before the
    // result is written there.
    rlimit limit{4, RLIM_INFINITY};
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            setrlimit(RLIMIT_FSIZE, &limit);
            const std::string failure = append_state_line("record.log", "two");
            limit.rlim_cur = RLIM_INFINITY;
            setrlimit(RLIMIT_FSIZE, &limit);
            std::fprintf(stderr, "[%s]", failure.c_str());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::EndsWith(": File too large]"));
    EXPECT_EQ(read_file(path), "one\n");
}

TEST(UtcTime, IsTheTimeNowToTheSecond)
{
    const std::string text = utc_time_text();
    EXPECT_TRUE(std::regex_match(text, std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:"
                                                  "[0-5][0-9]:[0-6][0-9]Z")))
        << text;
}

} // namespace
