// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The production log's line: one JSON object, its fields in a fixed order, text escaped so
// that any file name or message keeps the line one valid line of JSON.
#include "run/production/production_log.h"

#include <gtest/gtest.h>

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

// A chip that never answered has no chip fields; a name with quotes, a backslash, a line end,
// ESC, the last control character (1F), DEL and bytes that are no UTF-8 (a stray byte, an
// overlong C0 80) stays one line of valid JSON, its UTF-8 kept.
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
              "\"file_sha256\":\"\",\"crc32\":null,\"checksum\":null,\"result\":\"refused\","
              "\"message\":\"Chip appears to be dead\",\"seconds\":0.000}");
}

} // namespace
