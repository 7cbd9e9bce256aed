// Text files as DOS wrote them: carriage returns dropped, Ctrl-Z the end, and lines cut at
// the reader's limit.
#include "platform/text_file.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <string>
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

TEST(TextFile, CarriageReturnsAreDroppedWhereverTheyStand)
{
    EXPECT_EQ(lines_of(":00\r\n\r\n:0\r1\rx\r\n\r"), (Lines{":00\n", "\n", ":01x\n"}));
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
    // Carriage returns are gone before the count.
    std::string with_returns;
    for (std::size_t i = 0; i < LIMIT; ++i) {
        with_returns += "a\r";
    }
    EXPECT_EQ(lines_of(with_returns + "\r\n"), (Lines{a, "\n"}));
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
}

} // namespace
