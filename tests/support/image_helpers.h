// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Helpers for the image intake tests: fixture files, and running a step in a death-test
// child with its console output where the death test's matcher can see it.
#pragma once

#include "image/memory_image.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>

namespace image_test {

// Writes `bytes` exactly as given to a fresh file in a temporary directory of the test's
// own; the files go when the object does.
class TempFiles {
public:
    std::string write(const std::string& bytes)
    {
        return dir_.write("file" + std::to_string(written_++), bytes);
    }

private:
    TempDir dir_;
    int written_ = 0;
};

// In the child of a death test: standard output goes to standard error, which the death
// test captures and matches, and keys (when given) come from `key_file`.
inline void redirect_child_console(const char* key_file = nullptr)
{
    dup2(STDERR_FILENO, STDOUT_FILENO);
    if (key_file != nullptr) {
        const int fd = open(key_file, O_RDONLY);
        dup2(fd, STDIN_FILENO);
        close(fd);
    }
}

// Unwritten output of the parent would otherwise reach the child's captured output.
inline void flush_parent_output() { std::fflush(stdout); }

inline void reset_image() { memory_image = MemoryImage{}; }

enum class Area { program, userid, config, eeprom };

// What one area of the image must hold: its count, and the bytes that the file stored.
struct AreaContents {
    std::uint16_t count = 0;
    std::map<std::size_t, std::uint8_t> stored;
};

// Checks a whole area: the count, every stored byte, the erased chip's contents at every
// other position below the count, and 0 at every position at or past it.
inline void expect_area(Area area, const AreaContents& expected)
{
    const MemoryImage& image = memory_image;
    const std::uint8_t* bytes = nullptr;
    std::size_t capacity = 0;
    std::uint16_t count = 0;
    std::uint8_t erased_even = 0;
    std::uint8_t erased_odd = 0;
    const char* name = "";
    switch (area) {
    case Area::program:
        bytes = image.program_bytes, capacity = sizeof image.program_bytes;
        count = image.program_count, erased_even = 0xFF, erased_odd = 0x3F, name = "program";
        break;
    case Area::userid:
        bytes = image.userid_bytes, capacity = sizeof image.userid_bytes;
        count = image.userid_count, name = "user ID";
        break;
    case Area::config:
        bytes = image.config_bytes, capacity = sizeof image.config_bytes;
        count = image.config_count, name = "configuration";
        break;
    case Area::eeprom:
        bytes = image.eeprom_bytes, capacity = sizeof image.eeprom_bytes;
        count = image.eeprom_count, erased_even = 0xFF, erased_odd = 0xFF, name = "EEPROM";
        break;
    }
    ASSERT_EQ(count, expected.count) << name << " count";
    int mismatches = 0;
    for (std::size_t p = 0; p < capacity && mismatches < 8; ++p) {
        const auto found = expected.stored.find(p);
        const unsigned want = found != expected.stored.end() ? found->second
                              : p < count ? (p % 2 == 0 ? erased_even : erased_odd)
                                          : 0;
        if (bytes[p] != want) {
            ++mismatches;
            ADD_FAILURE() << name << " byte " << p << " is " << unsigned{bytes[p]} << ", expected "
                          << want;
        }
    }
}

inline void expect_image(const AreaContents& program, const AreaContents& userid,
                         const AreaContents& config, const AreaContents& eeprom)
{
    expect_area(Area::program, program);
    expect_area(Area::userid, userid);
    expect_area(Area::config, config);
    expect_area(Area::eeprom, eeprom);
}

} // namespace image_test
