// Writing a file whole: through a temporary file and a rename, with the operator's umask,
// and nothing left behind or changed when it fails.
#include "platform/file_write.h"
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

mode_t mode_of(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(FileWrite, ReplacesTheFileWholeWithTheUmasksMode)
{
    const TempDir dir;
    const std::string path = dir.write("chip.hex", "old contents, longer than the new ones\n");
    std::string error;
    for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
        const mode_t saved = umask(mask);
        const bool written = write_file_atomically(path, ":00000001FF\n", error);
        umask(saved);
        ASSERT_TRUE(written) << error;
        EXPECT_EQ(read_file(path), ":00000001FF\n");
        EXPECT_EQ(mode_of(path), 0666 & ~mask);
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"chip.hex"}));
    }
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
    const std::string missing = dir.file("missing") + "/chip.hex";
    EXPECT_FALSE(file_can_be_written(missing, error));
    EXPECT_EQ(error, dir.file("missing") + ": No such file or directory");
    EXPECT_FALSE(write_file_atomically(missing, "data", error));
    EXPECT_EQ(error, dir.file("missing") + ": No such file or directory");

    // A folder at the path: the rename is refused and the temporary file goes again.
    const std::string folder = dir.file("folder");
    std::filesystem::create_directory(folder);
    dir.write("folder/inside", "kept");
    EXPECT_FALSE(file_can_be_written(folder, error));
    EXPECT_EQ(error, "it is a folder");
    EXPECT_FALSE(write_file_atomically(folder, "data", error));
    EXPECT_TRUE(error.starts_with("renaming " + dir.path() + "/.folder.tmp-")) << error;
    EXPECT_EQ(read_file(folder + "/inside"), "kept");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"folder"}));

    EXPECT_TRUE(file_can_be_written(dir.file("new.hex"), error)) << error;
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
