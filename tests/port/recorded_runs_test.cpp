// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Whole runs of every operation, with both timings, against what the same runs gave when
// each backend still wrote the parallel port's registers line change by line change: the
// output, the exit status, the simulator's messages, the chip's memory file, the file read
// from the chip and the trace of the connector pins, byte for byte. The recorded runs stand
// in recorded_runs.txt as SHA-256 digests (a trace is a megabyte); a run that parts from
// its record leaves its files in the folder that VIZEZORO_RECORDED_RUNS_KEEP names, to be
// compared with a run of the old program.
//
// VIZEZORO_RECORDED_RUNS_WRITE=PATH writes the digests of this build's runs to PATH instead
// of comparing them: how the record was made, and how it is made anew when a change of
// behaviour is meant.
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <nettle/sha2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Session {
    const char* name;
    std::vector<std::string> args; // "FILE" stands for a file of the run's own
    std::string keys;
    bool programmed_chip; // starts on a chip that holds blink.hex, else a fresh one
    std::map<std::string, std::string> env = {};
};

std::vector<Session> sessions()
{
    const std::string blink = source_path("examples/blink.hex");
    const std::string pattern = source_path("examples/eeprom_pattern.hex");
    return {
        {"program", {blink}, "y  x", false},
        {"program-over", {"-y", pattern}, "", true},
        {"program-keep-eeprom", {"-y", "--keep-eeprom", pattern}, "", true},
        {"program-fault", {"-y", blink}, "", false, {{"VIZEZORO_SIM_FAULT", "program@0x005"}}},
        {"read", {"-y", "--read", "FILE"}, "", true},
        {"verify", {"-y", "--verify", blink}, "", true},
        {"verify-differs", {"-y", "--verify", pattern}, "", true},
        {"blank-check-fresh", {"-y", "--blank-check"}, "", false},
        {"blank-check-programmed", {"-y", "--blank-check"}, "", true},
        {"erase", {"-y", "--erase"}, "", true},
        {"info", {"-y", "--info"}, "", true},
        {"dump", {"-y", "--dump"}, "", true},
        {"check-board-empty",
         {"--check-board", "--yes"},
         "",
         false,
         {{"VIZEZORO_SIM_CHIP", "none"}}},
        {"check-board-chip", {"--check-board"}, " ", false},
        {"no-chip", {"-y", blink}, "", false, {{"VIZEZORO_SIM_CHIP", "none"}}},
        {"repeat", {"-y", "--repeat", "--count", "1", blink}, "", false},
    };
}

struct Port {
    const char* name;
    std::map<std::string, std::string> env;
};

const Port PORTS[] = {
    {"sim", {{"VIZEZORO_PORT", "sim"}}},
    {"gpio-sim", {{"VIZEZORO_PORT", "gpio:sim"}, {"VIZEZORO_GPIO_LINES", GPIO_WIRING}}},
    {"ppdev-sim", {{"VIZEZORO_PORT", "ppdev:sim"}}},
};

std::string sha256(const std::string& bytes)
{
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    std::string hex;
    for (const std::uint8_t byte : digest) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

// The run's folder and the source tree's (the examples) as the output names them, and the
// time and process in the name of a saved EEPROM's file, made the same from one test run,
// and one checkout, to the next.
std::string without_folder(std::string text, const std::string& folder)
{
    const std::pair<std::string, std::string> paths[] = {{folder, "RUN"},
                                                         {source_path(""), "SRC/"}};
    for (const auto& [path, name] : paths) {
        for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path, at)) {
            text.replace(at, path.size(), name);
        }
    }
    static const std::regex saved_eeprom("eeprom-[0-9]{8}T[0-9]{6}Z-[0-9]+");
    return std::regex_replace(text, saved_eeprom, "eeprom-SAVED");
}

struct Outcome {
    std::map<std::string, std::string> parts; // by name: out, err, status, memory, trace, file
};

Outcome run_once(const TempDir& dir, const Session& run, const Port& port, bool fast,
                 const std::string& programmed)
{
    const std::string folder = dir.file("run");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/state");
    const std::string memory = folder + "/chip.hex";
    const std::string trace = folder + "/trace.vcd";
    const std::string file = folder + "/read.hex";
    if (run.programmed_chip) {
        std::filesystem::copy_file(programmed, memory);
    }
    std::vector<std::string> args;
    if (fast) {
        args.emplace_back("--fast");
    }
    for (const std::string& arg : run.args) {
        args.push_back(arg == "FILE" ? file : arg);
    }
    std::map<std::string, std::string> env = port.env;
    env.insert(run.env.begin(), run.env.end());
    if (!env.contains("VIZEZORO_SIM_CHIP")) {
        env["VIZEZORO_SIM_MEMORY"] = memory;
    }
    env["VIZEZORO_SIM_TRACE"] = trace;
    env["XDG_STATE_HOME"] = folder + "/state";
    const ProgramResult result = run_program({args, env, run.keys});
    Outcome outcome;
    outcome.parts["out"] = without_folder(result.out, folder);
    outcome.parts["err"] = without_folder(result.err, folder);
    outcome.parts["status"] = std::to_string(result.status);
    outcome.parts["memory"] = std::filesystem::exists(memory) ? read_file(memory) : "";
    outcome.parts["trace"] = read_file(trace);
    outcome.parts["file"] = std::filesystem::exists(file) ? read_file(file) : "";
    return outcome;
}

std::string record_line(const std::string& name, const Outcome& outcome)
{
    std::string line = name;
    for (const auto& [part, bytes] : outcome.parts) {
        line += " " + part + "=" + sha256(bytes);
    }
    return line;
}

void keep(const std::string& name, const Outcome& outcome)
{
    const char* folder = std::getenv("VIZEZORO_RECORDED_RUNS_KEEP");
    if (folder == nullptr || *folder == '\0') {
        return;
    }
    std::filesystem::create_directories(folder);
    for (const auto& [part, bytes] : outcome.parts) {
        std::ofstream(std::string(folder) + "/" + name + "." + part, std::ios::binary) << bytes;
    }
}

std::map<std::string, std::string> recorded()
{
    std::ifstream in(source_path("tests/port/recorded_runs.txt"));
    std::map<std::string, std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') {
            lines[line.substr(0, line.find(' '))] = line;
        }
    }
    return lines;
}

TEST(RecordedRuns, EveryOperationGivesWhatItGaveByteForByte)
{
    TempDir dir;
    const std::string programmed = dir.file("programmed.hex");
    const ProgramResult setup = run_program(
        {{source_path("examples/blink.hex")}, {{"VIZEZORO_SIM_MEMORY", programmed}}, "y  x"});
    ASSERT_EQ(setup.status, 0) << setup.out << setup.err;

    const char* write_to = std::getenv("VIZEZORO_RECORDED_RUNS_WRITE");
    const std::map<std::string, std::string> record = recorded();
    std::ostringstream written;
    for (const Session& run : sessions()) {
        for (const bool fast : {false, true}) {
            for (const Port& port : PORTS) {
                const std::string name =
                    std::string(run.name) + (fast ? "/fast" : "/standard") + "/" + port.name;
                const Outcome outcome = run_once(dir, run, port, fast, programmed);
                const std::string line = record_line(name, outcome);
                if (write_to != nullptr) {
                    written << line << "\n";
                    continue;
                }
                const auto found = record.find(name);
                ASSERT_NE(found, record.end()) << name << " has no record";
                EXPECT_EQ(line, found->second) << name;
                if (line != found->second) {
                    keep(name.substr(0, name.find('/')) + (fast ? "-fast-" : "-standard-") +
                             port.name,
                         outcome);
                }
            }
        }
    }
    if (write_to != nullptr) {
        std::ofstream(write_to) << "# Digests of whole runs: see recorded_runs_test.cpp.\n"
                                << written.str();
    }
}

// The same runs through the FTDI backend on a simulated adapter: what the operator sees, the
// chip and the file read from it are those of the run on the simulated port, and the bench
// finds no violation (the trace differs in time: the changes go out in USB transfers).
TEST(RecordedRuns, OnAnFtdiAdapterEveryOperationGivesWhatThePortGives)
{
    TempDir dir;
    const std::string programmed = dir.file("programmed.hex");
    const ProgramResult setup = run_program(
        {{source_path("examples/blink.hex")}, {{"VIZEZORO_SIM_MEMORY", programmed}}, "y  x"});
    ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
    // Inverted lines among them, the input's too, in another order than the connector's.
    const Port ftdi = {"ftdi-sim",
                       {{"VIZEZORO_PORT", "ftdi:sim"},
                        {"VIZEZORO_FTDI_LINES", "11=!D3,17=D5,16=!D4,14=D2,2=D1,1=!D0"}}};
    for (const Session& run : sessions()) {
        for (const bool fast : {false, true}) {
            SCOPED_TRACE(std::string(run.name) + (fast ? " fast" : " standard"));
            Outcome port = run_once(dir, run, PORTS[0], fast, programmed);
            Outcome adapter = run_once(dir, run, ftdi, fast, programmed);
            for (const char* part : {"out", "status", "memory", "file"}) {
                EXPECT_TRUE(adapter.parts[part] == port.parts[part])
                    << part << " differs:\n"
                    << adapter.parts[part].substr(0, 2000);
            }
            const std::string& err = adapter.parts["err"];
            EXPECT_EQ(err.find("sim: violation"), std::string::npos) << err;
            const std::string final_line =
                port.parts["err"].substr(port.parts["err"].rfind("sim: "), std::string::npos);
            EXPECT_EQ(err.substr(0, err.rfind("sim: ")),
                      port.parts["err"].substr(0, port.parts["err"].rfind("sim: ")));
            EXPECT_TRUE(final_line.ends_with(err.substr(err.rfind(" s simulated"))))
                << err << " against " << final_line;
        }
    }
}

} // namespace
