// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The production log's line: one JSON object, its fields in a fixed order, text escaped so
// that any file name or message keeps the line one valid line of JSON.
#include "run/production/production_log.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

TEST(ProductionLog, ALineIsOneObjectOfEveryField)
{
    LogEntry entry;
    entry.time = "2026-12-30T17:36:18Z";
    entry.port = "/dev/parport0";
    entry.chip = "PIC12F629";
    entry.device_id = 0x0F80;
    entry.revision = 2;
    entry.osccal = 0x3440;
    entry.bandgap = 1;
    entry.serial = 1042;
    entry.file = "blink.hex";
    entry.file_sha256 = std::string(64, 'a');
    entry.crc32 = 0x0A1B2C3D;
    entry.checksum = 0x09CE;
    entry.result = "passed";
    entry.seconds = 9.8765;
    EXPECT_EQ(
        log_line(entry),
        "{\"time\":\"2026-12-30T17:36:18Z\",\"port\":\"/dev/parport0\",\"chip\":\"PIC12F629\","
        "\"device_id\":\"0F80\",\"revision\":2,\"osccal\":\"3440\",\"bandgap\":1,"
        "\"serial\":1042,\"file\":\"blink.hex\",\"file_sha256\":\"" +
            std::string(64, 'a') +
            "\",\"crc32\":\"0A1B2C3D\",\"checksum\":\"09CE\",\"result\":\"passed\",\"message\":"
            "null,"
            "\"seconds\":9.877}");
}

// A chip that never answered has no chip fields, a file whose SHA-256 could not be made none; a
// name with quotes, a backslash, a line end, ESC, the last control character (1F), DEL and bytes
// that are no UTF-8 (a stray byte, an overlong C0 80) stays one line of valid JSON, its UTF-8 kept.
TEST(ProductionLog, TextOfAnyBytesStaysOneValidLine)
{
    LogEntry entry;
    entry.time = "T";
    entry.port = "sim";
    entry.file = "a \"b\"\\c\n\x1b[2J\x1f\x7f\xff\xc0\x80\xc3\xa9.hex";
    entry.result = "refused";
    entry.message = "Chip appears to be dead";
    EXPECT_EQ(log_line(entry),
              "{\"time\":\"T\",\"port\":\"sim\",\"chip\":null,\"device_id\":null,"
              "\"revision\":null,\"osccal\":null,\"bandgap\":null,\"serial\":null,"
              "\"file\":\"a "
              "\\\"b\\\"\\\\c\\u000a\\u001b[2J\\u001f\\u007f\\ufffd\\ufffd\\ufffd\xc3\xa9.hex\","
              "\"file_sha256\":null,\"crc32\":null,\"checksum\":null,\"result\":\"refused\","
              "\"message\":\"Chip appears to be dead\",\"seconds\":0.000}");
}

// Only well-formed UTF-8 is kept: each byte of a surrogate, a code point past U+10FFFF or an
// overlong form becomes U+FFFD, as does each byte of a character cut short; the characters at
// the edges of the valid ranges stay as they are.
TEST(ProductionLog, EachByteOfMalformedUtf8BecomesTheReplacementCharacter)
{
    const std::string FFFD = "\\ufffd";
    const struct {
        const char* name;
        std::string bytes, logged;
    } cases[] = {
        {"a surrogate", "\xed\xa0\x80", FFFD + FFFD + FFFD},
        {"the last surrogate", "\xed\xbf\xbf", FFFD + FFFD + FFFD},
        {"past U+10FFFF", "\xf4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},
        {"an overlong three-byte form", "\xe0\x80\xaf", FFFD + FFFD + FFFD},
        {"an overlong four-byte form", "\xf0\x8f\xbf\xbf", FFFD + FFFD + FFFD + FFFD},
        {"a lead past F4", "\xf5\x80\x80\x80", FFFD + FFFD + FFFD + FFFD},
        {"a character cut short", "\xe2\x82", FFFD + FFFD},
        {"U+0800", "\xe0\xa0\x80", "\xe0\xa0\x80"},
        {"U+D7FF", "\xed\x9f\xbf", "\xed\x9f\xbf"},
        {"U+E000", "\xee\x80\x80", "\xee\x80\x80"},
        {"U+10000", "\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},
        {"U+10FFFF", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogEntry entry;
        entry.file = "<" + c.bytes + ">";
        const std::string line = log_line(entry);
        EXPECT_NE(line.find("\"file\":\"<" + c.logged + ">\""), std::string::npos) << line;
    }
}

// A hex file that cannot be hashed for the log (here gone since it was loaded) is said so on
// the console, and its lines give null, never a digest that says nothing.
TEST(ProductionLog, AFileThatCannotBeHashedIsToldAndLoggedAsNull)
{
    TempDir dir;
    const std::string path = dir.write("gone.hex", ":00000001FF\n");
    EXPECT_EQ(hex_file_digest_for_log(path),
              "9e2df0a1190a1205c098889c455e5b76c4df18b5ccac2b7605da1575f05b64c5");
    std::remove(path.c_str());
    ::testing::internal::CaptureStdout();
    const std::optional<std::string> digest = hex_file_digest_for_log(path);
    const std::string told = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(digest, std::nullopt);
    EXPECT_EQ(told, "Warning: the SHA-256 of " + path +
                        " cannot be made (No such file or directory): the log gives file_sha256 "
                        "as null.\r\n");
}

} // namespace
