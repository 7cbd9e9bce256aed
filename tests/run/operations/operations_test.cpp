// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// What every operation beyond the program run shares, through the real binary on the
// simulated programmer: a chip whose data line is held low trusted by none, and the read-only
// ones seen on the connector never to write or erase.
#include "run/operations/operations_fixture.h"
#include "support/trace_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// A chip whose data line is held low reads 0 everywhere: its device ID 0000 ends every
// operation before anything is taken from it, and an earlier backup stays byte for byte.
TEST_F(Operations, NothingReadFromADataLineHeldLowIsTrusted)
{
    const std::string backup = dir.write("backup.hex", "a good backup\n");
    const std::string zeros =
        dir.write("zeros.hex", hex_words(0, {0, 0, 0}) + hex_words(0x2000, {0, 0, 0, 0}) +
                                   hex_words(0x2007, {0}) + HEX_END);
    const std::vector<std::vector<std::string>> operations = {
        {"--read", backup}, {"--verify", zeros}, {"--blank-check"},
        {"--info"},         {"--erase"},         {zeros},
    };
    for (std::vector<std::string> args : operations) {
        const std::string name = args[0];
        args.insert(args.begin(), "-y");
        const ProgramResult r = run(args, "", {{"VIZEZORO_SIM_CHIP", "stuck-low"}});
        EXPECT_TRUE(r.out.ends_with(STUCK_LOW)) << name << ": " << r.out;
        EXPECT_EQ(r.status, 1) << name;
        expect_clean_bench(r);
        EXPECT_EQ(read_file(backup), "a good backup\n") << name;
    }
}

// Begin Programming (8) and the two bulk erases (9, 11) seen on the connector: the
// read-only operations send neither, the program run and the erase both.
TEST_F(Operations, ReadOnlyOperationsNeverWriteOrEraseOnTheTrace)
{
    program(small_program());
    const std::string file = dir.write("file.hex", small_program());
    struct Case {
        std::vector<std::string> args;
        bool writes;
    };
    const Case cases[] = {
        {{"-y", "--read", dir.file("read.hex")}, false},
        {{"-y", "--verify", file}, false},
        {{"-y", "--blank-check"}, false},
        {{"-y", "--info"}, false},
        {{"-y", "--dump"}, false},
        {{"-y", "--erase"}, true},
        {{"-y", file}, true},
    };
    const auto record_lines = [this] {
        const std::string record = read_file(dir.file("vizezoro/calibration.log"));
        return std::count(record.begin(), record.end(), '\n');
    };
    for (const Case& c : cases) {
        const std::string trace = dir.file("trace.vcd");
        const auto lines_before = record_lines();
        const ProgramResult r = run(c.args, "", {{"VIZEZORO_SIM_TRACE", trace}});
        EXPECT_LE(r.status, 1) << r.out;
        // Only a run that erases records the chip's calibration first.
        EXPECT_EQ(record_lines() - lines_before, c.writes ? 1 : 0) << c.args[1];
        const std::vector<unsigned> commands = commands_in_trace(read_file(trace));
        const std::set<unsigned> sent(commands.begin(), commands.end());
        EXPECT_TRUE(sent.count(4) && sent.count(6)) << c.args[1];
        for (unsigned code : {8u, 9u, 11u}) {
            EXPECT_EQ(sent.count(code) != 0, c.writes) << c.args[1] << ", command " << code;
        }
    }
}

} // namespace
