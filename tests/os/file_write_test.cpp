// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Writing a file whole: through a temporary file and a rename, with the operator's umask,
// and nothing left behind or changed when it fails.
#include "os/file_write.h"
#include "support/run_program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

std::set<std::string> names_in(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// What the read operation does with a path: find the target first, then write it whole.
bool write_file_atomically(const std::string& path, const std::string& data, std::string& error)
{
    OutputTarget target;
    return prepare_output(path, target, error) && write_output(target, data, true, error);
}

mode_t mode_of(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(FileWrite, ANewFileTakesTheUmaskAnExistingOneKeepsItsModeAndOwner)
{
    const TempDir dir;
    std::string error;
    for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
        const std::string path = dir.file("new-" + std::to_string(mask) + ".hex");
        const mode_t saved = umask(mask);
        const bool written = write_file_atomically(path, ":00000001FF\n", error);
        umask(saved);
        ASSERT_TRUE(written) << error;
        EXPECT_EQ(mode_of(path), 0666 & ~mask);
    }
    const std::string path = dir.write("chip.hex", "old contents, longer than the new ones\n");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // Only the superuser may give a file to another owner; others keep their own.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.c_str(), 4321, 4322), 0);
    }
    ASSERT_TRUE(write_file_atomically(path, ":00000001FF\n", error)) << error;
    EXPECT_EQ(read_file(path), ":00000001FF\n");
    EXPECT_EQ(mode_of(path), 0640u);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, root ? 4321u : geteuid());
    EXPECT_EQ(status.st_gid, root ? 4322u : getegid());
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{"chip.hex", "new-18.hex", "new-63.hex"}));
    // A bare name lands in the current folder.
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    EXPECT_TRUE(write_file_atomically("bare.hex", "x", error)) << error;
    std::filesystem::current_path(here);
    EXPECT_EQ(read_file(dir.file("bare.hex")), "x");
}

TEST(FileWrite, AFailureLeavesTheFolderAsItWas)
{
    const TempDir dir;
    std::string error;
    OutputTarget target;
    const std::string missing = dir.file("missing") + "/chip.hex";
    EXPECT_FALSE(prepare_output(missing, target, error));
    EXPECT_EQ(error, dir.file("missing") + ": No such file or directory");
    EXPECT_FALSE(write_file_atomically(missing, "data", error));
    EXPECT_EQ(error, dir.file("missing") + ": No such file or directory");

    const std::string folder = dir.file("folder");
    std::filesystem::create_directory(folder);
    dir.write("folder/inside", "kept");
    EXPECT_FALSE(write_file_atomically(folder, "data", error));
    EXPECT_EQ(error, "it is a folder");
    EXPECT_EQ(read_file(folder + "/inside"), "kept");

    // Without leave to replace, a file that appeared after the look stays as it is.
    const std::string late = dir.file("late.hex");
    ASSERT_TRUE(prepare_output(late, target, error)) << error;
    EXPECT_FALSE(target.exists);
    dir.write("late.hex", "came meanwhile");
    EXPECT_FALSE(write_output(target, "data", false, error));
    EXPECT_TRUE(error.starts_with("renaming " + dir.path() + "/.late.hex.tmp-")) << error;
    EXPECT_EQ(read_file(late), "came meanwhile");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"folder", "late.hex"}));
}

TEST(FileWrite, FollowsChainsOfLinksFromEachLinksFolder)
{
    const TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_symlink("sub/middle", dir.file("first"));
    std::filesystem::create_symlink("../last", dir.file("sub/middle"));
    EXPECT_EQ(follow_links(dir.file("first")), dir.file("sub/../last"));
    EXPECT_EQ(follow_links(dir.file("plain")), dir.file("plain"));
    std::filesystem::create_symlink("loop", dir.file("loop"));
    EXPECT_EQ(follow_links(dir.file("loop")), "");
}

// A write that fails halfway (here the file size limit, with SIGXFSZ ignored so that the
// write returns EFBIG as on a full disk) fails the whole: the file keeps what it held.
TEST(FileWrite, AWriteThatFailsHalfwayChangesNothing)
{
    const TempDir dir;
    const std::string path = dir.write("chip.hex", "an earlier backup\n");
    // The standard error that the test reads is a file too: the limit is lifted before the
    // result is written there.
    rlimit limit{16, RLIM_INFINITY};
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            setrlimit(RLIMIT_FSIZE, &limit);
            std::string error;
            const bool written = write_file_atomically(path, std::string(100, 'x'), error);
            limit.rlim_cur = RLIM_INFINITY;
            setrlimit(RLIMIT_FSIZE, &limit);
            std::fprintf(stderr, "%s: %s", written ? "written" : "failed", error.c_str());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        ::testing::ContainsRegex("^failed: " + dir.path() +
                                 "/\\.chip\\.hex\\.tmp-[0-9]+-[0-9]+: File too large$"));
    EXPECT_EQ(read_file(path), "an earlier backup\n");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"chip.hex"}));
}

} // namespace
