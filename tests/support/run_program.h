// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// Runs the real vizezoro binary as an operator would: arguments, environment, keys on
// standard input; captures what it printed and how it ended.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

struct ProgramResult {
    std::string out; // standard output, byte for byte
    std::string err; // standard error (the simulator's `sim: ` lines)
    int status = -1; // exit status, or 128 + signal number
};

struct ProgramRun {
    std::vector<std::string> args;          // after the program's name
    std::map<std::string, std::string> env; // added to a clean environment
    std::string input;                      // standard input; it ends after this
    // A command that runs the program (its path first, then its arguments), e.g. strace.
    std::vector<std::string> wrapper = {};
    // Runs in the child once its standard streams are in place, right before the program
    // starts: to close a stream, set a limit, become another user. The child ends with
    // status 77 if this calls _exit(77), which a test takes for "cannot be done here".
    std::function<void()> in_child = {};
    // Another copy of the program to run, e.g. one installed setuid; empty: the one built.
    std::string binary = {};
};

// For ProgramRun::in_child: when the tests run as root, the program runs as user and group
// `id`, for what an ordinary operator meets, such as a folder it may not write. Such a run
// takes binary_for_any_user() as its ProgramRun::binary.
std::function<void()> as_user(int id);

// The built program, copied once into a folder of its own that every user may enter: another
// user cannot start the one in the build folder where a folder above it is closed to others,
// as root's home is. The copy goes when the test process ends.
const std::string& binary_for_any_user();

// VIZEZORO_PORT=sim, and XDG_STATE_HOME naming a fresh folder removed after the run, are set
// unless `run.env` says otherwise.
ProgramResult run_program(const ProgramRun& run);

// What the simulator printed on standard error says the run broke none of the chip's rules
// and left both supplies off: its last line reads "sim: 0 violations, ... supplies off" and
// no "sim: violation:" line came before it. A failure names the caller's line.
// (The caller's file and line come from the compiler's builtins, which every compiler and
// analyzer used here knows, where std::source_location needs a newer one.)
void expect_clean_bench(const std::string& err, const char* file = __builtin_FILE(),
                        int line = __builtin_LINE());
void expect_clean_bench(const ProgramResult& r, const char* file = __builtin_FILE(),
                        int line = __builtin_LINE());

// The time the run would take on hardware, from the simulator's last line.
double simulated_seconds(const ProgramResult& r);

// A fresh temporary directory for one test, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return dir; }
    std::string file(const std::string& name) const { return dir + "/" + name; }
    // Writes `content` to a file in the directory and returns its path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string dir;
};

std::string read_file(const std::string& path);

// VIZEZORO_GPIO_LINES for the programmer on a Raspberry Pi's header, as the README wires it.
constexpr const char* GPIO_WIRING = "1=17,2=27,14=22,16=23,17=24,11=25";

// The path of strace, which the tests use to make a system call fail at a chosen moment or
// to see the order of the calls; empty when it is not installed.
std::string find_strace();

// The path of a file in the source tree (examples, fixtures).
std::string source_path(const std::string& relative);
