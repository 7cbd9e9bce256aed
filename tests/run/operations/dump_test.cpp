// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// --dump through the real binary on the simulated programmer: the chip shown for a person.
#include "run/operations/operations_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// --dump shows what --read would write: program memory eight words a line, a run of erased
// lines as one, the OSCCAL word, the user IDs, the configuration word decoded, the EEPROM
// sixteen bytes a line; a protected area is named, not shown as its zeros.
TEST_F(Operations, DumpShowsTheChipForAPerson)
{
    const std::string tail = FINAL_WAIT;
    const auto dump = [&](const std::string& program, const std::string& crc,
                          const std::string& checksum, const std::string& ids_and_config,
                          std::uint16_t config, const std::string& eeprom) {
        return "\r\nProgram memory:\r\n" + program + shown_sums(crc, checksum) + ids_and_config +
               decoded(config) + "Data EEPROM:\r\n" + eeprom;
    };
    const std::string factory_ids = "               User ID words: 3FFF 3FFF 3FFF 3FFF\r\n"
                                    "          Configuration word: 11FF\r\n";
    ProgramResult r = run({"--dump"}, KEYS);
    EXPECT_EQ(r.out, title_text() + PROMPTS + identification() + WHOLE_CHIP_READ +
                         dump("0000-03F7: erased (3FFF)\r\n"
                              "03F8: 3FFF 3FFF 3FFF 3FFF 3FFF 3FFF 3FFF 3440\r\n"
                              "\r\n                 OSCCAL word: 3440\r\n",
                              "0C7BC1F9", "BE00", factory_ids, 0x3FFF, "00-7F: erased (FF)\r\n") +
                         tail);
    EXPECT_EQ(r.status, 0);
    expect_clean_bench(r);

    // Erased runs between used lines, and a last EEPROM line that is not erased.
    seed(hex_words(0, CODE) + hex_words(0x100, {0x0123}) + hex_words(0x3FF, {0x3450}) +
         hex_words(0x2000, {1, 2, 3, 4}) + hex_words(0x2007, {0x3FE4}) +
         hex_eeprom(0, {0x12, 0x00, 0xFE}) + hex_eeprom(0x7F, {0x00}) + HEX_END);
    const ChipMemory before = read_chip_memory(memory);
    r = run({"-y", "--dump"});
    EXPECT_EQ(r.out, title_text() + identification() + WHOLE_CHIP_READ +
                         dump("0000: 2805 0000 3FFF 0009 0BAD 1683 3FFF 3FFF\r\n"
                              "0008-00FF: erased (3FFF)\r\n"
                              "0100: 0123 3FFF 3FFF 3FFF 3FFF 3FFF 3FFF 3FFF\r\n"
                              "0108-03F7: erased (3FFF)\r\n"
                              "03F8: 3FFF 3FFF 3FFF 3FFF 3FFF 3FFF 3FFF 3450\r\n"
                              "\r\n                 OSCCAL word: 3450\r\n",
                              "FDAA01D1", "894C",
                              "               User ID words: 0001 0002 0003 0004\r\n"
                              "          Configuration word: 31E4\r\n",
                              0x3FE4,
                              "00: 12 00 FE FF FF FF FF FF FF FF FF FF FF FF FF FF\r\n"
                              "10-6F: erased (FF)\r\n"
                              "70: FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF 00\r\n"));
    EXPECT_EQ(r.status, 0);
    expect_same_chip(read_chip_memory(memory), before);

    // Both protections on (configuration word 0): neither area is read or shown.
    seed(hex_words(0, CODE) + hex_words(0x2007, {0x0000}) + hex_eeprom(0, {0x12}) + HEX_END);
    r = run({"-y", "--dump"});
    EXPECT_EQ(r.out, title_text() + identification() + CONFIG_SPACE_READ +
                         "Program memory is code protected: it reads as zeros and is not "
                         "shown.\r\n"
                         "Data EEPROM is read protected: it reads as zeros and is not shown.\r\n" +
                         dump("code protected: not shown\r\n"
                              "\r\n                 OSCCAL word: code protected: not shown\r\n",
                              "not known, program memory is code protected and the data "
                              "EEPROM read protected",
                              NO_CHECKSUM,
                              "               User ID words: 3FFF 3FFF 3FFF 3FFF\r\n"
                              "          Configuration word: 0000\r\n",
                              0x0000, "read protected: not shown\r\n"));
    EXPECT_EQ(r.status, 0);
}

} // namespace
