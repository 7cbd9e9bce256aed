// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// libFuzzer target: arbitrary bytes as one line of the calibration record, matched against a
// chip the way --info looks for its last record.
//
// The first ten bytes give the chip (the device-ID word and four user IDs, low byte first);
// the rest, up to its first line feed, is the line, as the record's reader splits its file.
// A record file is the operator's own and may have been edited or cut short, so every line
// must be taken apart without a fault. A match must name the chip's device ID and its user
// IDs, and what follows a `file=` field is the hex file's name, which may hold anything: text
// added there never changes whether the line matches.
#include "run/calibration/record.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "calibration_record_fuzz: %s\n", what);
    std::abort();
}

std::string hex4(unsigned word)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", word & 0xFFFFu);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t CHIP_BYTES = 10;
    std::uint8_t chip[CHIP_BYTES] = {};
    for (std::size_t i = 0; i < CHIP_BYTES && i < size; ++i) {
        chip[i] = data[i];
    }
    const auto word = [&](std::size_t k) {
        return std::uint16_t(chip[2 * k] | chip[2 * k + 1] << 8);
    };
    const std::uint16_t device = word(0);
    const std::uint16_t ids[4] = {word(1), word(2), word(3), word(4)};

    std::string line;
    if (size > CHIP_BYTES) {
        line.assign(reinterpret_cast<const char*>(data) + CHIP_BYTES, size - CHIP_BYTES);
    }
    line = line.substr(0, line.find('\n'));

    const std::string id_list =
        hex4(ids[0]) + "," + hex4(ids[1]) + "," + hex4(ids[2]) + "," + hex4(ids[3]);
    const bool matches = calibration_record_matches(line, device, ids);
    if (matches) {
        if (line.find("device=" + hex4(device)) == std::string::npos) {
            fail("a line without the chip's device ID matches");
        }
        if (line.find("ids=" + id_list) == std::string::npos) {
            fail("a line without the chip's user IDs matches");
        }
    }
    // A file named like the fields of this very chip.
    const std::string named = " file=x device=" + hex4(device) + " ids=" + id_list;
    if (calibration_record_matches(line + named, device, ids) != matches) {
        fail("the file name changes whether the line matches");
    }
    return 0;
}
