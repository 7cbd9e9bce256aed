// Runs the real vizezoro binary as an operator would: arguments, environment, keys on
// standard input; captures what it printed and how it ended.
#pragma once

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
    // When the tests run as root: the user and group id that the program runs as (-1: the
    // tests' own), for what an ordinary operator meets, such as a folder it may not write.
    int as_user = -1;
};

// VIZEZORO_PORT=sim, and XDG_STATE_HOME naming a fresh folder removed after the run, are set
// unless `run.env` says otherwise.
ProgramResult run_program(const ProgramRun& run);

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

// The path of a file in the source tree (examples, fixtures).
std::string source_path(const std::string& relative);
