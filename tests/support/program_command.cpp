// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "support/program_command.h"

#include <cstdlib>
#include <initializer_list>
#include <unistd.h>

ProgramCommand::ProgramCommand(const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& base,
                               const std::map<std::string, std::string>& env,
                               const std::vector<std::string>& wrapper, const std::string& binary)
{
    std::map<std::string, std::string> all{{"VIZEZORO_PORT", "sim"}};
    for (const auto& [key, value] : base) {
        all[key] = value;
    }
    // In a sanitizer build the program reports through these; they must reach it too, so
    // that a report ends it in a way no test takes for one of its own endings.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            all[name] = value;
        }
    }
    for (const auto& [key, value] : env) {
        all[key] = value;
    }
    texts = wrapper;
    texts.push_back(binary.empty() ? VIZEZORO_BINARY : binary);
    texts.insert(texts.end(), args.begin(), args.end());
    const std::size_t arg_count = texts.size();
    for (const auto& [key, value] : all) {
        texts.push_back(key + "=" + value);
    }
    // The vectors of pointers are made only now that `texts` no longer grows.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        (i < arg_count ? argv : envp).push_back(texts[i].data());
    }
    argv.push_back(nullptr);
    envp.push_back(nullptr);
}

void ProgramCommand::exec() { execve(argv[0], argv.data(), envp.data()); }
