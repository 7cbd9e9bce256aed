// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "support/production_bench.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

std::string own_chip(unsigned k, unsigned bandgap)
{
    return hex_words(0, {0x0111}) + hex_words(0x3FF, {std::uint16_t(0x3400 + k)}) +
           hex_words(0x2007, {std::uint16_t(0x0FE4 | bandgap << 12)}) + HEX_END;
}

void put_in_socket(const std::string& socket, const std::string& line)
{
    const std::string next = socket + ".next";
    std::ofstream(next) << line << "\n";
    std::filesystem::rename(next, socket);
}

std::map<std::string, std::string> board_env(const TempDir& dir, const std::string& socket)
{
    return {{"VIZEZORO_SIM_SOCKET", socket}, {"XDG_STATE_HOME", dir.path()}};
}

void insert_chips_in_turn(RunningProgram& board, const TempDir& dir, const std::string& socket,
                          int chips, const std::function<std::string(int)>& name,
                          const std::function<std::string(int)>& memory)
{
    for (int k = 1; k <= chips; ++k) {
        const std::string chip = name(k);
        dir.write(chip, memory(k));
        if (!board.wait_for("Waiting for a chip...\r\n", std::size_t(k))) {
            break;
        }
        put_in_socket(socket, "12F629 " + chip);
        if (!board.wait_for("Remove the chip.\r\n", std::size_t(k))) {
            break;
        }
        put_in_socket(socket, "none");
    }
}

unsigned serial_in_ids(const ChipMemory& chip)
{
    unsigned number = 0;
    for (const std::uint16_t id : chip.user_ids) {
        number = number << 4 | (id & 0xFu);
    }
    return number;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::map<std::string, std::string> json_fields(const std::string& line)
{
    std::map<std::string, std::string> fields;
    std::size_t i = 0;
    const auto read_string = [&](std::string& into) {
        ++i; // the opening quote
        while (i < line.size() && line[i] != '"') {
            if (line[i] == '\\') {
                ++i;
                const char e = line[i];
                into += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'u' ? '?' : e;
                i += e == 'u' ? 5 : 1;
                continue;
            }
            into += line[i++];
        }
        ++i; // the closing quote
    };
    EXPECT_TRUE(line.starts_with("{") && line.ends_with("}")) << line;
    i = 1;
    while (i < line.size() && line[i] == '"') {
        std::string key;
        std::string value;
        read_string(key);
        EXPECT_EQ(line[i], ':') << line;
        ++i;
        if (line[i] == '"') {
            read_string(value);
        } else {
            while (i < line.size() && line[i] != ',' && line[i] != '}') {
                value += line[i++];
            }
        }
        fields[key] = value;
        if (line[i] == ',') {
            ++i;
        }
    }
    EXPECT_EQ(i + 1, line.size()) << "not a whole object: " << line;
    return fields;
}

std::vector<std::map<std::string, std::string>> log_lines(const std::string& path)
{
    std::vector<std::map<std::string, std::string>> lines;
    for (const std::string& line : lines_of(read_file(path))) {
        lines.push_back(json_fields(line));
    }
    return lines;
}

std::vector<pid_t> children_of(pid_t program)
{
    std::istringstream in(
        read_file(format("/proc/%d/task/%d/children", int(program), int(program))));
    std::vector<pid_t> children;
    for (pid_t child = 0; in >> child;) {
        children.push_back(child);
    }
    return children;
}

pid_t chip_process_of(pid_t program)
{
    const std::vector<pid_t> children = children_of(program);
    return children.empty() ? -1 : children.front();
}

void wait_until_gone(pid_t process)
{
    for (int i = 0; i < 400 && kill(process, 0) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

std::vector<ProgramResult> run_boards_at_once(int boards,
                                              const std::function<ProgramResult(int)>& run_board)
{
    std::vector<std::thread> operators;
    std::vector<ProgramResult> results(static_cast<std::size_t>(boards));
    for (int b = 0; b < boards; ++b) {
        operators.emplace_back([&, b] { results[std::size_t(b)] = run_board(b); });
    }
    for (std::thread& t : operators) {
        t.join();
    }
    return results;
}
