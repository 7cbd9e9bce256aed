// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The argument and environment vectors that start the real binary in a test.
#pragma once

#include <map>
#include <string>
#include <vector>

class ProgramCommand {
public:
    // The binary with `args`; a clean environment with VIZEZORO_PORT=sim and `base`, the
    // sanitizer options of a sanitizer build, then `env`, each overriding what came before.
    // A `wrapper` command (its full path first) runs the binary instead of it running alone;
    // `binary` names another copy of the program than the one built.
    ProgramCommand(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& base,
                   const std::map<std::string, std::string>& env,
                   const std::vector<std::string>& wrapper = {}, const std::string& binary = "");
    ProgramCommand(const ProgramCommand&) = delete;
    ProgramCommand& operator=(const ProgramCommand&) = delete;

    // Replaces the calling (child) process with the program; returns only on failure.
    void exec();

private:
    std::vector<std::string> texts;
    std::vector<char*> argv;
    std::vector<char*> envp;
};
