// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The operator's side of a run before the chip is touched: where the path comes from, the
// banners, the question and the two hardware prompts, on a pipe and on a real terminal.
#include "support/chip_memory.h"
#include "support/pty_session.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string RULE70 = std::string(70, '=') + "\r\n";
const std::string PROMPT = "\r\nEnter path and filename of hexfile to be burned into PIC:\r\n";

std::string start_banner_head() { return RULE70 + "PIC Vexal 12\r\nVersion 1.0\r\n"; }

std::string start_banner_fixed_lines()
{
    return "Usage: vizezoro.exe filename.hex\r\n"
           "Where \"filename.hex\" is the assembler-generated file targeted\r\n"
           "to the PIC12F629/PIC12F675.\r\n\r\n";
}

class Dialogue : public ::testing::Test {
protected:
    TempDir dir;
    std::string memory = dir.file("chip.hex");
    std::string image =
        dir.write("image.hex", hex_words(0, {0x3001}) + hex_words(0x2007, {0x3FFF}) + HEX_END);
    std::string summary = summary_text(1, 0, 1, 0, 0x3FFF);

    ProgramResult run(std::vector<std::string> args, const std::string& keys,
                      std::map<std::string, std::string> env = {})
    {
        env["VIZEZORO_SIM_MEMORY"] = memory;
        return run_program({std::move(args), env, keys});
    }

    // Nothing was powered or written: the chip's memory file is as it was (absent) and the
    // simulator saw the supplies off at the end.
    void expect_chip_untouched(const ProgramResult& r)
    {
        expect_clean_bench(r);
        expect_same_chip(read_chip_memory(memory), factory_chip());
    }
};

TEST_F(Dialogue, OneArgumentGoesStraightToTheTitle)
{
    const ProgramResult r = run({image}, "n");
    EXPECT_EQ(r.out, title_text() + summary + QUESTION + ABORTING);
    EXPECT_EQ(r.status, 1);
    expect_chip_untouched(r);
}

TEST_F(Dialogue, WithoutExactlyOneArgumentThePathIsAsked)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"first.hex", "second.hex"}}) {
        // Blank lines are skipped, the first word is the path, the rest of its line is not
        // used, and the key reads go on after that line.
        const ProgramResult r = run(args, "\n   \n\t\n" + image + " ignored words\nn");
        EXPECT_EQ(r.status, 1);
        ASSERT_TRUE(r.out.starts_with(start_banner_head())) << r.out;
        EXPECT_NE(r.out.find(start_banner_fixed_lines()), std::string::npos);
        EXPECT_NE(r.out.find("This software supports \"NOPPP\"-style PIC Programmers.\r\n\r\n"),
                  std::string::npos);
        const std::size_t prompt = r.out.find(RULE70 + PROMPT);
        ASSERT_NE(prompt, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(prompt + RULE70.size()),
                  PROMPT + title_text() + summary + QUESTION + ABORTING);
        expect_chip_untouched(r);
    }
}

TEST_F(Dialogue, OnlyLowerCaseYGoesOn)
{
    // With no chip in the socket a run that goes on stops at the identification.
    for (const std::string& key :
         std::vector<std::string>{"Y", "n", "\n", " ", "\x03", std::string(1, '\0'), ""}) {
        const ProgramResult r = run({image}, key, {{"VIZEZORO_SIM_CHIP", "none"}});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.ends_with(QUESTION + ABORTING)) << "key " << int(key[0]);
        EXPECT_NE(r.err.find("supplies off"), std::string::npos);
    }
    const ProgramResult r = run({image}, "y  ", {{"VIZEZORO_SIM_CHIP", "none"}});
    EXPECT_TRUE(
        r.out.ends_with("\rChip appears to be dead or not inserted in the programmer.\r\n"));
}

TEST_F(Dialogue, KeysTypedAheadAnswerThePromptsInOrder)
{
    // A key without a character comes as 0 and its scan code: those two answer both
    // hardware prompts, and the next key the final wait.
    const ProgramResult r = run({image}, std::string("y\0\x3b", 3) + "k");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.out.starts_with(title_text() + summary + dialogue_text()));
    EXPECT_TRUE(r.out.ends_with("Remove PIC from programmer then press spacebar. <spacebar>\r\n"));
}

// --yes answers the question and skips the key waits, and that is all it does: the same
// run on the chip, to the simulated microsecond, and the same text without the dialogue.
TEST_F(Dialogue, YesSkipsTheDialogueAndNothingElse)
{
    const ProgramResult asked = run({image}, "y  x");
    const std::string asked_chip = read_file(memory);
    std::remove(memory.c_str());
    const ProgramResult yes = run({"--yes", image}, "");
    EXPECT_EQ(yes.status, 0) << yes.out;
    const std::string final_wait = "Remove PIC from programmer then press spacebar. <spacebar>\r\n";
    std::string expected = asked.out;
    ASSERT_TRUE(expected.ends_with(final_wait)) << expected;
    expected.erase(expected.size() - final_wait.size());
    const std::size_t dialogue = expected.find(dialogue_text());
    ASSERT_NE(dialogue, std::string::npos) << expected;
    expected.erase(dialogue, dialogue_text().size());
    EXPECT_EQ(yes.out, expected);
    // The simulator's closing line holds the simulated time of the whole run.
    EXPECT_EQ(yes.err, asked.err);
    EXPECT_NE(yes.err.find(" s simulated, supplies off\n"), std::string::npos) << yes.err;
    EXPECT_EQ(read_file(memory), asked_chip);
}

TEST_F(Dialogue, InputThatEndsNeverPowersTheChip)
{
    struct Case {
        std::string keys;
        std::string last;
    };
    const Case cases[] = {
        {"y", POWER_PROMPT + ABORTING},
        {"y ", INSERT_PROMPT + ABORTING},
    };
    for (const Case& c : cases) {
        const ProgramResult r = run({image}, c.keys);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.ends_with(c.last)) << r.out;
        expect_chip_untouched(r);
    }
    // At the final wait the end of input ends the run normally.
    const ProgramResult r = run({image}, "y  ");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.ends_with("<spacebar>\r\n"));
}

TEST_F(Dialogue, APathThatCannotBeTakenEndsTheRun)
{
    const std::string long_path(162, 'a');
    ProgramResult r = run({long_path}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("longer than 161 characters"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("PIC Vexal"), std::string::npos);

    r = run({}, long_path + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("longer than 161 characters"), std::string::npos) << r.out;

    r = run({}, " \n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(PROMPT + "\r\nNo path given: standard input ended before a file "
                                         "name was typed.\r\n"))
        << r.out;

    // 161 characters is still a path: this one names no file, in a folder of one hex file.
    TempDir folder;
    const std::string path161 = folder.file(std::string(160 - folder.path().size(), 'b'));
    ASSERT_EQ(path161.size(), 161u);
    folder.write("blink.hex", "");
    r = run({path161}, "");
    EXPECT_EQ(r.out, title_text() + "Cannot open file " + path161 +
                         "\r\nNo such file or directory; the files in " + folder.path() +
                         " ending in .hex: blink.hex\r\n");
    EXPECT_EQ(r.status, 1);
}

// On a terminal: the screen is cleared, keys are not echoed, Ctrl-C is a key like any other
// at the question, and the terminal comes back as it was.
TEST(DialogueOnATerminal, KeysAreReadRawAndTheTerminalIsRestored)
{
    TempDir dir;
    const std::string image =
        dir.write("image.hex", hex_words(0, {0x3001}) + hex_words(0x2007, {0x3FFF}) + HEX_END);
    PtySession pty({}, {});
    ASSERT_TRUE(pty.wait_for("burned into PIC:"));
    pty.type(image + "\n");
    ASSERT_TRUE(pty.wait_for("Proceed? (y/n)"));
    EXPECT_NE(pty.screen().find("\x1b[2J\x1b[H"), std::string::npos);
    ASSERT_TRUE(pty.wait_for_key_read());
    pty.type("\x03");
    EXPECT_TRUE(pty.wait_for("Aborting"));
    EXPECT_EQ(pty.finish(), 1);
    // The path is echoed by the terminal's own line input, the key is not.
    const std::string after_question = pty.screen().substr(pty.screen().find("(y/n)"));
    EXPECT_EQ(after_question.find("^C"), std::string::npos) << after_question;
    EXPECT_TRUE(same_settings(pty.initial_settings(), pty.settings()));
}

// Ctrl-C, a closed terminal or kill, at any moment of a run: the chip is switched off, the
// terminal is as it was, and the run ends with "Aborting" and status 1. The simulator runs
// in real time so that the long steps can be caught while they run.
struct SignalCase {
    const char* name;
    int sig;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> dialogue; // wait for, then type
    // What follows "Aborting" once the chip is erased: where it stands (IMAGE for the path).
    std::string standing = "";
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class SignalEnding : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalEnding, SwitchesOffAndRestoresTheTerminal)
{
    const SignalCase& c = GetParam();
    TempDir dir;
    const std::string image =
        dir.write("image.hex", hex_words(0, std::vector<std::uint16_t>(64, 0x3001)) +
                                   hex_words(0x2007, {0x3FFF}) + HEX_END);
    const std::string errors = dir.file("stderr");
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
        if (a == "IMAGE") {
            a = image;
        }
    }
    PtySession pty(args,
                   {{"VIZEZORO_SIM_REALTIME", "1"}, {"VIZEZORO_SIM_MEMORY", dir.file("chip.hex")}},
                   errors);
    for (const auto& [wait, keys] : c.dialogue) {
        ASSERT_TRUE(pty.wait_for(wait)) << pty.screen();
        pty.type(keys == "IMAGE" ? image + "\n" : keys);
    }
    pty.signal(c.sig);
    EXPECT_EQ(pty.finish(), 1);
    EXPECT_TRUE(
        pty.screen().ends_with("\r\r\nAborting\r\r\n" + replace_all(c.standing, "IMAGE", image)))
        << pty.screen();
    EXPECT_TRUE(same_settings(pty.initial_settings(), pty.settings()));
    expect_clean_bench(read_file(errors));
}

INSTANTIATE_TEST_SUITE_P(
    InEachPhase, SignalEnding,
    ::testing::Values(
        SignalCase{"interrupt_at_the_path_prompt", SIGINT, {}, {{"burned into PIC:", ""}}},
        SignalCase{"hangup_at_the_question", SIGHUP, {"IMAGE"}, {{"Proceed? (y/n)", ""}}},
        SignalCase{"terminate_at_the_power_prompt",
                   SIGTERM,
                   {"IMAGE"},
                   {{"Proceed? (y/n)", "y"}, {"(spacebar)", ""}}},
        SignalCase{"interrupt_during_the_osccal_traversal",
                   SIGINT,
                   {"IMAGE"},
                   {{"Proceed? (y/n)", "y  "}, {"Reading OSCCAL from chip... ", ""}}},
        SignalCase{"quit_during_the_program_burn",
                   SIGQUIT,
                   {"IMAGE"},
                   {{"Proceed? (y/n)", "y  "}, {"Burning program word 2 of 64", ""}},
                   "The chip holds its calibration and part of IMAGE; program it again: "
                   "vizezoro IMAGE\r\r\n"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

} // namespace
