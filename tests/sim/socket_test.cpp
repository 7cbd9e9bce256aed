// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// A socket whose chip changes (VIZEZORO_SIM_SOCKET): chips swapped between power-ups and
// between runs, each chip's memory file locked while it is in the socket and saved when it
// leaves, an empty socket for a socket file that says nothing usable, and the refusals at
// start.
#include "link/power.h"
#include "link/serial_protocol.h"
#include "os/timing.h"
#include "sim/simulator.h"
#include "support/chip_memory.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/sim_helpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The socket file rewritten whole through a rename, as a test swaps a chip.
void put_in_socket(const std::string& socket, const std::string& text)
{
    const std::string temporary = socket + ".new";
    std::ofstream(temporary, std::ios::binary) << text;
    ASSERT_EQ(std::rename(temporary.c_str(), socket.c_str()), 0) << socket;
}

// Whether a run holds the file's lock: this process cannot take it.
bool locked(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

// A fresh power-up, as the program's identification does it: the word at 0x2006.
std::uint16_t identify()
{
    enter_programming();
    load_configuration(0x3FFF);
    increment(6);
    return read_program();
}

const std::string KINDS_HINT =
    ": write one line, none for an empty socket or a chip and its memory file such as "
    "\"12F629 chip.hex\", the chip 12F629, 12F675, 16F630, 16F676, none (empty socket), "
    "stuck-low (dead chip) or a 14-bit device-ID word such as 0x1234";

class SimSocket : public SimBenchTest {
protected:
    void start_socket(const std::string& line)
    {
        put_in_socket(socket, line + "\n");
        SimOptions options;
        options.socket_path = socket;
        start(options);
    }

    std::string socket = dir.file("socket");
    std::string first = dir.file("first.hex");
    std::string second = dir.file("second.hex");
};

// The operator's round: a chip programmed, swapped for another kind while the programmer is
// off, the socket emptied, the first chip put back. A swap while the chip is powered shows
// only at the next power-up; each chip's file is locked only while it is in.
TEST_F(SimSocket, ChipsComeAndGoBetweenPowerUps)
{
    start_socket("12F629 first.hex");
    EXPECT_TRUE(locked(first)) << "claimed at start";
    EXPECT_EQ(identify(), 0x0F82);
    enter_programming();
    write_program(0x1234);
    EXPECT_EQ(read_program(), 0x1234);
    EXPECT_EQ(read_chip_memory(first).program[0], 0x1234) << "saved after the write";

    put_in_socket(socket, "12F675 second.hex\n");
    EXPECT_EQ(read_program(), 0x1234) << "still powered: the same chip";
    EXPECT_TRUE(locked(first));

    EXPECT_EQ(identify(), 0x0FC4);
    EXPECT_FALSE(locked(first));
    EXPECT_TRUE(locked(second));
    ChipMemory want = factory_chip();
    want.program[0] = 0x1234;
    expect_same_chip(read_chip_memory(first), want);
    expect_same_chip(read_chip_memory(second), factory_chip());

    put_in_socket(socket, "none\n");
    EXPECT_EQ(identify(), 0x3FFF) << "nothing answers";
    EXPECT_FALSE(sim->in_programming_mode());
    EXPECT_EQ(sim->device_id(), 0x3FFF);
    EXPECT_FALSE(locked(second));

    put_in_socket(socket, "12F629 first.hex\n");
    EXPECT_EQ(identify(), 0x0F82);
    enter_programming();
    EXPECT_EQ(read_program(), 0x1234) << "the first chip came back with its memory";
    EXPECT_TRUE(locked(first));
    sim->finish();
    EXPECT_FALSE(locked(first));
    EXPECT_EQ(sim->violation_count(), 0u);
    EXPECT_EQ(diagnostics().find("sim: VIZEZORO_SIM_SOCKET"), std::string::npos) << diagnostics();
}

// A production run power-cycles many times per chip: a socket file that says the same thing,
// rewritten or not, leaves the chip in, and its memory file is neither read nor locked again
// (a change behind the simulator's back goes unseen). Another kind on the same file is
// another chip: the first leaves, saved, and the file is read again.
TEST_F(SimSocket, TheSameLineKeepsTheChipWithoutReadingItsFileAgain)
{
    start_socket("12F629 first.hex");
    enter_programming();
    write_program(0x1111);
    EXPECT_EQ(read_program(), 0x1111);
    // Each save puts another file in its place: a chip that left and came back would leave
    // another one there. Written over in place, the file stays the one the chip holds.
    struct stat before {};
    ASSERT_EQ(stat(first.c_str(), &before), 0);
    std::ofstream(first, std::ios::binary) << hex_words(0, {0x0222}) + HEX_END;
    for (const char* line : {"12F629 first.hex\n", "  12F629\t first.hex \r\n"}) {
        put_in_socket(socket, line);
        for (int power_up = 0; power_up < 3; ++power_up) {
            enter_programming();
            EXPECT_EQ(read_program(), 0x1111) << line;
        }
    }
    struct stat after {};
    ASSERT_EQ(stat(first.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the chip never left the socket";
    EXPECT_TRUE(locked(first));

    put_in_socket(socket, "0x1234 first.hex\n");
    EXPECT_EQ(identify(), 0x1234);
    enter_programming();
    EXPECT_EQ(read_program(), 0x1111) << "saved when it left, read when it came in";
    EXPECT_EQ(sim->violation_count(), 0u);
}

// A socket file that cannot be read or says nothing a socket holds, at a power-up: the chip
// in the socket leaves it, saved, the socket reads empty, and one "sim: " line says why,
// however many power-ups follow. Fixed, the chip is back.
TEST_F(SimSocket, AnUnusableSocketFileIsAnEmptySocketToldOnce)
{
    struct Case {
        const char* text; // nullptr: no socket file at all
        std::string fault;
    };
    const std::string name = "VIZEZORO_SIM_SOCKET file " + socket;
    const Case cases[] = {
        {nullptr, "cannot read " + name + ": No such file or directory"},
        {"", name + ": it is empty" + KINDS_HINT},
        {" \n\n", name + ": it is empty" + KINDS_HINT},
        {"16F84 first.hex\n", name + ": \"16F84\" is not a chip" + KINDS_HINT},
        {"12F629\n", name + ": \"12F629\" needs its memory file after it" + KINDS_HINT},
        {"none\n12F629 first.hex\n", name + ": it holds more than one line" + KINDS_HINT},
    };
    start_socket("12F629 first.hex");
    enter_programming();
    write_program(0x2805);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        put_in_socket(socket, "12F629 first.hex\n");
        EXPECT_EQ(identify(), 0x0F82);
        const std::string before = diagnostics();
        if (c.text == nullptr) {
            ASSERT_EQ(std::remove(socket.c_str()), 0);
        } else {
            put_in_socket(socket, c.text);
        }
        for (int power_up = 0; power_up < 3; ++power_up) {
            EXPECT_EQ(identify(), 0x3FFF);
        }
        EXPECT_EQ(diagnostics(), before + "sim: " + c.fault + "; the socket is taken as empty\n");
        EXPECT_FALSE(locked(first));
        EXPECT_EQ(read_chip_memory(first).program[0], 0x2805);
    }
    put_in_socket(socket, "12F629 first.hex\n");
    enter_programming();
    EXPECT_EQ(read_program(), 0x2805);
    EXPECT_EQ(sim->violation_count(), 0u);
}

// A chip cannot be in two sockets. One that another run holds, at start or at a power-up,
// leaves this socket empty with one "sim: " line, and goes in at the first power-up after
// that run let it go. Taken out again, another board takes it with what it holds; its path
// there is taken from that board's socket file's folder.
TEST_F(SimSocket, AChipThatAnotherRunHoldsStaysOutUntilItIsFree)
{
    std::ofstream(first, std::ios::binary) << hex_words(0, {0x0777}) + HEX_END;
    SimOptions holder_options;
    holder_options.memory_path = first;
    holder_options.diagnostics_fd = diagnostics_fd;
    SimulatedProgrammer holder(holder_options);
    ASSERT_EQ(holder.error(), "");

    start_socket("12F629 first.hex");
    const std::string in_use = "sim: VIZEZORO_SIM_SOCKET memory file " + first +
                               " is in use: another run of the simulated programmer holds this "
                               "chip; the socket is taken as empty until that run lets it go\n";
    EXPECT_EQ(diagnostics(), in_use);
    EXPECT_EQ(identify(), 0x3FFF);
    EXPECT_EQ(identify(), 0x3FFF);
    EXPECT_EQ(diagnostics(), in_use) << "told once";
    EXPECT_EQ(sim->violation_count(), 0u);

    holder.finish();
    EXPECT_EQ(identify(), 0x0F82);
    enter_programming();
    EXPECT_EQ(read_program(), 0x0777);
    write_program(0x0700);
    EXPECT_TRUE(locked(first));

    put_in_socket(socket, "none\n");
    EXPECT_EQ(identify(), 0x3FFF);
    EXPECT_FALSE(locked(first));
    std::filesystem::create_directory(dir.file("board2"));
    const std::string other_socket = dir.file("board2/socket");
    put_in_socket(other_socket, "16F630 ../first.hex\n");
    SimOptions other_options;
    other_options.socket_path = other_socket;
    other_options.diagnostics_fd = diagnostics_fd;
    SimulatedProgrammer other_board(other_options);
    ASSERT_EQ(other_board.error(), "");
    EXPECT_EQ(other_board.device_id(), 0x10C7);
    EXPECT_EQ(other_board.program_word(0), 0x0700);
    EXPECT_TRUE(locked(first));
}

// Through the real binary: what is refused before anything is printed, with status 1.
TEST(SimSocketRefusals, AtStartASocketThatSaysNothingUsableIsRefused)
{
    TempDir dir;
    const std::string socket = dir.file("socket");
    const std::string memory = dir.write("chip.hex", ":00000001FE\n");
    struct Case {
        const char* text; // nullptr: no socket file
        std::map<std::string, std::string> env;
        std::string error;
    };
    const std::string name = "VIZEZORO_SIM_SOCKET file " + socket;
    const Case cases[] = {
        {nullptr, {}, "cannot read " + name + ": No such file or directory"},
        {"12F629 chip.hex\n12F675 chip.hex\n",
         {},
         name + ": it holds more than one line" + KINDS_HINT},
        {"12F629 chip.hex\n",
         {},
         "VIZEZORO_SIM_SOCKET memory file " + memory +
             ", line 1: checksum 0xFE, the record "
             "needs 0xFF"},
        {"12F629 chip.hex\n",
         {{"VIZEZORO_SIM_CHIP", "12F629"}},
         "VIZEZORO_SIM_SOCKET=\"" + socket +
             "\" is not accepted with VIZEZORO_SIM_CHIP=\"12F629\": the socket file says which "
             "chip the socket holds and where its memory file is; unset VIZEZORO_SIM_CHIP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        std::filesystem::remove(socket);
        if (c.text != nullptr) {
            put_in_socket(socket, c.text);
        }
        std::map<std::string, std::string> env = c.env;
        env["VIZEZORO_SIM_SOCKET"] = socket;
        const ProgramResult r = run_program({{"-y", "--info"}, env, ""});
        EXPECT_EQ(r.err, "vizezoro: " + c.error + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_EQ(read_file(memory), ":00000001FE\n") << "a file that was not read stays as it was";
}

// Through the real binary, run after run as at a bench: a chip programmed, the socket file
// rewritten to another chip, which --info then names; an empty socket; the chip's file beside
// the socket file wherever the program runs, locked for the run that has it in its socket.
class SimSocketRuns : public ::testing::Test {
protected:
    ProgramResult run(const std::vector<std::string>& args, const std::string& keys = "")
    {
        return run_program({args, {{"VIZEZORO_SIM_SOCKET", socket}}, keys});
    }

    TempDir dir;
    std::string socket = dir.file("socket");
    std::string first = dir.file("first.hex");
    std::string second = dir.file("second.hex");
    std::string image = dir.write("image.hex", hex_words(0, {0x2805, 0x0BAD}) +
                                                   hex_words(0x2007, {0x3FE4}) + HEX_END);
};

TEST_F(SimSocketRuns, EachRunFindsTheChipTheSocketFileNames)
{
    ASSERT_NE(std::filesystem::current_path(), std::filesystem::path(dir.path()));
    put_in_socket(socket, "12F629 first.hex\n");
    ProgramResult r = run({image}, "y  x");
    EXPECT_NE(r.out.find("Chip appears to be a PICF12F629 ID: 0F82\r\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Programming Successful."), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0) << r.err;
    expect_clean_bench(r);
    const ChipMemory programmed = read_chip_memory(first);
    EXPECT_EQ(programmed.program[0], 0x2805);
    EXPECT_EQ(programmed.program[1], 0x0BAD);
    EXPECT_EQ(programmed.program[0x3FF], 0x3440);
    const std::string first_after = read_file(first);

    put_in_socket(socket, "12F675 second.hex\n");
    r = run({"-y", "--info"});
    EXPECT_NE(r.out.find("\rChip appears to be a PICF12F675 ID: 0FC4\r\nReading OSCCAL"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.status, 0) << r.err;
    expect_clean_bench(r);
    expect_same_chip(read_chip_memory(second), factory_chip());
    EXPECT_EQ(read_file(first), first_after);

    put_in_socket(socket, "none\n");
    r = run({"-y", "--info"});
    EXPECT_NE(r.out.find("\rChip appears to be dead or not inserted in the programmer.\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.status, 1);
    expect_clean_bench(r);
    EXPECT_EQ(read_file(first), first_after);
}

TEST_F(SimSocketRuns, TheChipInTheSocketIsLockedForTheRun)
{
    put_in_socket(socket, "12F629 first.hex\n");
    PtySession session({image}, {{"VIZEZORO_SIM_SOCKET", socket}});
    ASSERT_TRUE(session.wait_for("Proceed? (y/n)"));
    EXPECT_TRUE(locked(first));
    const ProgramResult second_board =
        run_program({{"-y", "--info"}, {{"VIZEZORO_SIM_MEMORY", first}}, ""});
    EXPECT_NE(second_board.err.find(" is in use: "), std::string::npos) << second_board.err;
    EXPECT_EQ(second_board.status, 1);
    session.type("y  x");
    EXPECT_EQ(session.finish(), 0);
    EXPECT_FALSE(locked(first));
    EXPECT_EQ(read_chip_memory(first).program[1], 0x0BAD);
}

} // namespace
