// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The configuration word by names: the words an assembler makes of the same names, for each
// chip, and the refusals.
#include "image/chip_table.h"
#include "image/configuration_names.h"
#include "support/chip_memory.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const GPASM = "/usr/bin/gpasm";
const char* const HEADERS = "/usr/share/gputils/header";

std::string lower(std::string text)
{
    for (char& c : text) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Assembles `body` for `chip` with its processor header; the program words of the result.
ChipMemory assembled(const TempDir& dir, const ChipType& chip, const std::string& body)
{
    const std::string processor = lower(std::string(chip.name).substr(3));
    const std::string source =
        dir.write("names.asm", "\tprocessor " + processor + "\n\t#include <p" + processor +
                                   ".inc>\n" + body + "\tend\n");
    const std::string hex = dir.file("names.hex");
    unlink(hex.c_str());
    const ProgramResult r = run_program({{"-o", hex, source}, {}, "", {}, {}, std::string(GPASM)});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return read_chip_memory(hex);
}

// The names the chip's installed header gives bits of the configuration word: every
// "_NAME EQU H'3xxx'" after its CONFIG heading.
std::map<std::string, std::uint16_t> header_names(const ChipType& chip)
{
    std::ifstream in(std::string(HEADERS) + "/p" + lower(std::string(chip.name).substr(3)) +
                     ".inc");
    std::map<std::string, std::uint16_t> names;
    bool in_config = false;
    const std::regex equ("(_[A-Z0-9_]+)\\s+EQU\\s+H'(3[0-9A-F]{3})'.*");
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        in_config = in_config || line.find("CONFIG") != std::string::npos;
        if (in_config && std::regex_match(line, m, equ)) {
            names[m[1]] = std::uint16_t(std::stoul(m[2], nullptr, 16));
        }
    }
    return names;
}

class AgainstTheAssembler : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access(GPASM, X_OK) != 0) {
            GTEST_SKIP() << "gpasm (Debian's gputils) is not installed";
        }
    }
    TempDir dir;
};

// Every name each chip's header defines, alone and combined with '&' one name of each field,
// gives the word the assembler gives the same names; and the table knows no name the header
// does not.
TEST_F(AgainstTheAssembler, NamesJoinedByAmpersandsGiveTheAssemblersWord)
{
    for (const ChipType& chip : CHIP_TABLE) {
        SCOPED_TRACE(chip.name);
        const std::map<std::string, std::uint16_t> header = header_names(chip);
        ASSERT_GT(header.size(), 30u);
        const std::vector<std::string> ours = configuration_names(&chip);
        std::set<std::string> header_set;
        for (const auto& [name, word] : header) {
            header_set.insert(name);
        }
        EXPECT_EQ(std::set<std::string>(ours.begin(), ours.end()), header_set);

        // The names that clear bits, by the field whose bits they clear (a setting of all ones
        // says nothing of its field, and is assembled alone).
        std::map<std::uint16_t, std::vector<std::string>> by_field;
        for (const auto& [name, word] : header) {
            for (std::uint16_t field : {0x0007, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080, 0x0100}) {
                if (word == 0x3FFF) {
                    break;
                }
                if ((~word & 0x3FFF & ~field) == 0) {
                    by_field[field].push_back(name);
                    break;
                }
            }
        }
        ASSERT_EQ(by_field.size(), 7u);
        // Lines of one name of each field: every such name in at least one.
        std::vector<std::string> lines;
        for (std::size_t k = 0; k < 16; ++k) {
            std::string line;
            for (const auto& [field, names] : by_field) {
                line += (line.empty() ? "" : " & ") + names[k % names.size()];
            }
            lines.push_back(line);
        }
        std::string body = "\torg 0\n";
        std::vector<std::string> texts;
        for (const auto& [name, word] : header) {
            texts.push_back(name);
        }
        texts.insert(texts.end(), lines.begin(), lines.end());
        for (const std::string& text : texts) {
            body += "\tdw " + text + "\n";
        }
        const ChipMemory words = assembled(dir, chip, body);
        for (std::size_t k = 0; k < texts.size(); ++k) {
            const NamedConfiguration named = configuration_of_names(texts[k], &chip);
            EXPECT_TRUE(named.named) << texts[k] << ": " << named.problem;
            EXPECT_EQ(named.word, words.program[k]) << texts[k];
            if (k < header.size()) {
                EXPECT_EQ(named.word, header.at(texts[k])) << texts[k];
            }
        }
    }
}

// The CONFIG directive's settings give the word the assembler writes for them in bits 0 to 8,
// the bits that set the chip up. Above them the assemblers differ from chip to chip (the
// 12F629/675 data give bits 9 to 11 as 0, the 16F630/676 data as 1) in bits the chip does not
// take from the file; the word here has them 1, as the same names joined by '&' give.
TEST_F(AgainstTheAssembler, SettingsGiveTheAssemblersSetupBits)
{
    const std::vector<std::string> lines = {
        "FOSC=INTRCIO,WDTE=OFF,PWRTE=ON,MCLRE=OFF,BOREN=ON,CP=OFF,CPD=OFF",
        "FOSC=LP,WDTE=ON,PWRTE=OFF,MCLRE=ON,BOREN=OFF,CP=ON,CPD=ON",
        "FOSC=XT",
        "FOSC=HS,CPD=ON",
        "FOSC=EC,CP=ON",
        "FOSC=INTRCCLK,BOREN=OFF",
        "FOSC=EXTRCIO,MCLRE=OFF",
        "FOSC=EXTRCCLK,PWRTE=ON",
        "WDTE=OFF",
    };
    for (const ChipType& chip : CHIP_TABLE) {
        for (const std::string& line : lines) {
            SCOPED_TRACE(std::string(chip.name) + ": " + line);
            const ChipMemory chip_words = assembled(dir, chip, "\tCONFIG " + line + "\n");
            const NamedConfiguration named = configuration_of_names(line, &chip);
            ASSERT_TRUE(named.named) << named.problem;
            EXPECT_EQ(named.word & 0x01FF, chip_words.config & 0x01FF);
            EXPECT_EQ(named.word & 0x3E00, 0x3E00);
        }
    }
}

// How names are written (case, spaces, the directive pasted with them) and what is refused,
// with the reason and the names it could take.
TEST(ConfigurationNames, ReadsWhatSourcesWriteAndRefusesTheRest)
{
    const ChipType* any = nullptr;
    const ChipType* pic12f629 = chip_named("12F629");
    const ChipType* pic16f676 = chip_named("16F676");
    struct Case {
        const char* text;
        const ChipType* chip;
        int word; // -1: refused
        const char* problem = "";
    };
    const Case cases[] = {
        {"_CP_OFF & _WDT_OFF & _PWRTE_ON & _INTRC_OSC_NOCLKOUT", any, 0x3FE4},
        {"__CONFIG _cp_off&_wdte_off&_pwrte_on&_fosc_intrcio", pic12f629, 0x3FE4},
        {"FOSC=INTRCIO,WDTE=OFF,PWRTE=ON,MCLRE=OFF,BOREN=ON,CP=OFF,CPD=OFF", any, 0x3FC4},
        {"CONFIG fosc = intrcio, wdte=off", pic16f676, 0x3FF4},
        // A whole source line: its two-operand form, or a number after the directive.
        {"__CONFIG _CONFIG, _CP_OFF & _WDT_OFF", any, 0x3FF7},
        {"__CONFIG 0x3FE4", any, 0x3FE4},
        {"__CONFIG 0x4000", any, -1, "0X4000 is no configuration name"},
        // The same setting twice, by two synonyms, is one setting.
        {"_WDT_OFF & _WDTE_OFF", any, 0x3FF7},
        {"WDTE=OFF,WDTE=OFF", any, 0x3FF7},
        // Without --chip a name of any of the headers is taken: it means the same in each.
        {"_BODEN_ON & _CP", any, 0x3F7F},
        {"_CP & _CPD", pic16f676, 0x3E7F},
        {"_BODEN_ON", pic12f629, 0x3FFF},
        {"_CP", pic12f629, -1,
         "_CP is a name of the PIC16F630 and PIC16F676, not of the PIC12F629"},
        {"_BODEN_ON", pic16f676, -1, "_BODEN_ON is a name of the PIC12F629 and PIC12F675"},
        {"_WDT_OFF & _WDT_ON", any, -1, "WDTE is given two values, _WDT_OFF and _WDT_ON"},
        {"FOSC=XT,FOSC=HS", any, -1, "FOSC is given two values, FOSC=XT and FOSC=HS"},
        {"_WDT_OF", any, -1,
         "_WDT_OF is no configuration name; give 0xNNNN, or of the chips' "
         "names joined by &: _FOSC_LP, _LP_OSC,"},
        {"_LVP_OFF", pic12f629, -1, "of the PIC12F629's names joined by &: _FOSC_LP"},
        {"_CP_OFF & ", any, -1, "an empty name"},
        {"FOSC=INTOSC", any, -1,
         "FOSC has no value INTOSC; give 0xNNNN, or FIELD=VALUE "
         "settings joined by commas: FOSC=LP|XT|HS|EC|INTRCIO|"
         "INTRCCLK|EXTRCIO|EXTRCCLK, WDTE=OFF|ON,"},
        {"LVP=OFF", any, -1, "LVP is no configuration field"},
        {"FOSC=XT,_CP_OFF", any, -1, "'_CP_OFF' is no FIELD=VALUE setting"},
        {"_BG0 & _CP_OFF", any, -1, "the bandgap bits are the chip's own calibration"},
        {"BG=0", any, -1, "the bandgap bits are the chip's own calibration"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const NamedConfiguration named = configuration_of_names(c.text, c.chip);
        if (c.word >= 0) {
            EXPECT_TRUE(named.named) << named.problem;
            EXPECT_EQ(named.word, c.word);
        } else {
            EXPECT_FALSE(named.named);
            EXPECT_NE(named.problem.find(c.problem), std::string::npos) << named.problem;
        }
    }
    EXPECT_TRUE(written_as_names("FOSC=XT"));
    EXPECT_FALSE(written_as_names("0x3FE4"));
    EXPECT_FALSE(written_as_names("3FE4"));
    // The settings --config takes back for a chip's word: the erased fields left out, the
    // bandgap bits and the bits that read 0 not looked at.
    for (const std::uint16_t word : {0x31C4, 0x0000, 0x3FFF, 0x11E4, 0x2E7D}) {
        const std::string settings = settings_of_word(word);
        const NamedConfiguration named =
            configuration_of_names(settings.empty() ? "_CP_OFF" : settings, any);
        EXPECT_EQ(named.word & 0x01FF, word & 0x01FF) << settings;
    }
    EXPECT_EQ(settings_of_word(0x31C4), "FOSC=INTRCIO,WDTE=OFF,PWRTE=ON,MCLRE=OFF");
    EXPECT_EQ(settings_of_word(0x0000),
              "FOSC=LP,WDTE=OFF,PWRTE=ON,MCLRE=OFF,BOREN=OFF,CP=ON,CPD=ON");
}

} // namespace
