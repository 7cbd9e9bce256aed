// The operator's state files: where they go, and a line appended and on the disk.
#include "platform/state_file.h"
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

TEST_F(StateFolder, AppendsLinesInNewFoldersOnlyTheOwnerCanRead)
{
    const std::string path = dir.file("a/b/record.log");
    EXPECT_EQ(append_line_synced(path, "one"), "");
    EXPECT_EQ(append_line_synced(path, "two words"), "");
    EXPECT_EQ(read_file(path), "one\ntwo words\n");
    std::string content;
    EXPECT_TRUE(read_state_file(path, content));
    EXPECT_EQ(content, "one\ntwo words\n");
    struct stat a {
    }, b{}, file{};
    ASSERT_EQ(stat(dir.file("a").c_str(), &a), 0);
    ASSERT_EQ(stat(dir.file("a/b").c_str(), &b), 0);
    ASSERT_EQ(stat(path.c_str(), &file), 0);
    EXPECT_EQ(a.st_mode & 07777, 0700u);
    EXPECT_EQ(b.st_mode & 07777, 0700u);
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_FALSE(read_state_file(dir.file("a/missing"), content));
}

// Nothing is written through a link, into a FIFO (which would also hang the run) or in place
// of a folder.
TEST_F(StateFolder, RefusesWhatIsNotAPlainFileInItsPlace)
{
    const std::string target = dir.file("target");
    const std::string link = dir.file("link.log");
    std::filesystem::create_symlink(target, link);
    EXPECT_EQ(append_line_synced(link, "x"), link + ": " + std::strerror(ELOOP));
    EXPECT_FALSE(std::filesystem::exists(target));

    const std::string fifo = dir.file("fifo.log");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_NE(append_line_synced(fifo, "x"), "");
    std::string content;
    EXPECT_FALSE(read_state_file(fifo, content));

    const std::string plain = dir.write("plain", "");
    EXPECT_EQ(append_line_synced(plain + "/x.log", "x"),
              plain + "/x.log: " + std::strerror(ENOTDIR));
}

// A line that cannot be written (here past the file size limit, with SIGXFSZ ignored so
// that the write returns EFBIG as on a full disk) is reported, not taken for written.
TEST_F(StateFolder, AFailedWriteIsReported)
{
    const std::string path = dir.write("record.log", "one\n");
    // The standard error that the test reads is a file too: the limit is lifted before the
    // result is written there.
    rlimit limit{4, RLIM_INFINITY};
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            setrlimit(RLIMIT_FSIZE, &limit);
            const std::string failure = append_line_synced(path, "two");
            limit.rlim_cur = RLIM_INFINITY;
            setrlimit(RLIMIT_FSIZE, &limit);
            std::fprintf(stderr, "[%s]", failure.c_str());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::StrEq("[" + path + ": File too large]"));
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
