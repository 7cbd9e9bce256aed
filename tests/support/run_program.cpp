// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "support/run_program.h"

#include "support/running_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

std::function<void()> as_user(int id)
{
    return [id] {
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(gid_t(id)) != 0 || setuid(uid_t(id)) != 0)) {
            _exit(126);
        }
    };
}

namespace {

struct CopyForAnyUser {
    std::string dir;
    std::string binary;
    CopyForAnyUser()
    {
        char pattern[] = "/tmp/vizezoro-test-bin-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        dir = pattern;
        binary = dir + "/vizezoro";
        std::filesystem::copy_file(VIZEZORO_BINARY, binary);
        std::filesystem::permissions(dir, std::filesystem::perms(0755));
        std::filesystem::permissions(binary, std::filesystem::perms(0755));
    }
    ~CopyForAnyUser()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    CopyForAnyUser(const CopyForAnyUser&) = delete;
    CopyForAnyUser& operator=(const CopyForAnyUser&) = delete;
};

} // namespace

const std::string& binary_for_any_user()
{
    static const CopyForAnyUser copy;
    return copy.binary;
}

ProgramResult run_program(const ProgramRun& run)
{
    RunningProgram program(run);
    return program.finish();
}

void expect_clean_bench(const std::string& err, const char* file, int line)
{
    const ::testing::ScopedTrace trace(file, line, "the bench");
    EXPECT_NE(err.find("sim: 0 violations"), std::string::npos) << err;
    EXPECT_NE(err.find("supplies off"), std::string::npos) << err;
    EXPECT_EQ(err.find("violation:"), std::string::npos) << err;
}

void expect_clean_bench(const ProgramResult& r, const char* file, int line)
{
    expect_clean_bench(r.err, file, line);
}

double simulated_seconds(const ProgramResult& r)
{
    const std::string::size_type end = r.err.find(" s simulated");
    const std::string::size_type start = r.err.rfind(", ", end);
    if (end == std::string::npos || start == std::string::npos) {
        ADD_FAILURE() << "no simulated time in " << r.err;
        return 0;
    }
    return std::stod(r.err.substr(start + 2, end - start - 2));
}

TempDir::TempDir()
{
    char pattern[] = "/tmp/vizezoro-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    dir = made;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& content) const
{
    std::string path = file(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string find_strace()
{
    for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
        if (access(path, X_OK) == 0) {
            return path;
        }
    }
    return "";
}

std::string source_path(const std::string& relative)
{
    return std::string(VIZEZORO_SOURCE_DIR) + "/" + relative;
}
