// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "sim/simulator.h"

#include "sim/sim_options.h"

#include <cstdlib>
#include <iterator>
#include <strings.h>
#include <utility>
#include <vector>

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string quoted(const char* name, const std::string& value)
{
    return std::string(name) + "=\"" + value + "\"";
}

// A number as the cells and device IDs are written: 0x-prefixed hexadecimal, or decimal.
bool parse_number(const std::string& text, std::uint32_t limit, std::uint32_t& value)
{
    std::size_t start = 0;
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        start = 2;
        base = 16;
    }
    if (start == text.size() || text.size() - start > 8) {
        return false;
    }
    std::uint32_t result = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            return false;
        }
        result = result * std::uint32_t(base) + std::uint32_t(digit);
    }
    if (result > limit) {
        return false;
    }
    value = result;
    return true;
}

bool parse_chip(const std::string& text, SimOptions& options, std::string& error)
{
    if (!sim::parse_chip_kind(text, options.chip, options.other_device_id)) {
        error = quoted("VIZEZORO_SIM_CHIP", text) + " is not a chip: use " + sim::CHIP_KINDS;
        return false;
    }
    return true;
}

bool parse_fault_cell(const std::string& cell, SimFaultCell& fault)
{
    const std::size_t at = cell.find('@');
    if (at == std::string::npos) {
        return false;
    }
    const std::string space = cell.substr(0, at);
    std::uint32_t address = 0;
    if (space == "program") {
        if (!parse_number(cell.substr(at + 1), 0x2007, address) ||
            (address > 0x3FF && address < 0x2000)) {
            return false;
        }
        fault.space = SimSpace::program;
    } else if (space == "eeprom") {
        if (!parse_number(cell.substr(at + 1), 0x7F, address)) {
            return false;
        }
        fault.space = SimSpace::eeprom;
    } else {
        return false;
    }
    fault.address = std::uint16_t(address);
    return true;
}

// The items of a comma-separated list, blanks around each item dropped.
std::vector<std::string> list_items(const std::string& text)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string item = text.substr(start, end - start);
        while (!item.empty() && item.front() == ' ') {
            item.erase(item.begin());
        }
        while (!item.empty() && item.back() == ' ') {
            item.pop_back();
        }
        items.push_back(item);
        start = end + 1;
    }
    return items;
}

bool parse_faults(const std::string& text, SimOptions& options, std::string& error)
{
    for (const std::string& cell : list_items(text)) {
        SimFaultCell fault;
        if (!parse_fault_cell(cell, fault)) {
            error = quoted("VIZEZORO_SIM_FAULT", text) + ": \"" + cell +
                    "\" is not a cell: use program@A (A 0x000-0x3FF or 0x2000-0x2007) or "
                    "eeprom@N (N 0x00-0x7F), separated by commas";
            return false;
        }
        options.faults.push_back(fault);
    }
    return true;
}

bool parse_board(const std::string& text, SimOptions& options, std::string& error)
{
    struct Fault {
        const char* name;
        bool SimBoardFaults::*flag;
    };
    static const Fault FAULTS[] = {
        {"data-in-open", &SimBoardFaults::data_in_open},
        {"data-in-stuck-low", &SimBoardFaults::data_in_stuck_low},
        {"data-out-open", &SimBoardFaults::data_out_open},
        {"no-pull-up", &SimBoardFaults::no_pull_up},
        {"vpp-dead", &SimBoardFaults::vpp_dead},
        {"vdd-dead", &SimBoardFaults::vdd_dead},
    };
    for (const std::string& item : list_items(text)) {
        const Fault* found = nullptr;
        for (const Fault& fault : FAULTS) {
            if (item == fault.name) {
                found = &fault;
            }
        }
        if (found == nullptr) {
            std::string names;
            for (const Fault& fault : FAULTS) {
                names += names.empty() ? "" : &fault == std::end(FAULTS) - 1 ? " or " : ", ";
                names += fault.name;
            }
            error = quoted("VIZEZORO_SIM_BOARD", text);
            error += ": \"" + item + "\" is not a board fault: use ";
            error += names + ", separated by commas";
            return false;
        }
        options.board.*(found->flag) = true;
    }
    return true;
}

} // namespace

namespace sim {

const char* const CHIP_KINDS = "12F629, 12F675, 16F630, 16F676, none (empty socket), stuck-low "
                               "(dead chip) or a 14-bit device-ID word such as 0x1234";

bool parse_chip_kind(const std::string& text, SimChipKind& kind, std::uint16_t& other_device_id)
{
    struct Name {
        const char* name;
        SimChipKind kind;
    };
    static const Name NAMES[] = {
        {"12F629", SimChipKind::pic12f629},
        {"12F675", SimChipKind::pic12f675},
        {"16F630", SimChipKind::pic16f630},
        {"16F676", SimChipKind::pic16f676},
    };
    for (const Name& name : NAMES) {
        if (strcasecmp(text.c_str(), name.name) == 0) {
            kind = name.kind;
            return true;
        }
    }
    std::uint32_t id = 0;
    if (text == "none") {
        kind = SimChipKind::none;
    } else if (text == "stuck-low") {
        kind = SimChipKind::stuck_low;
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
               parse_number(text, 0x3FFF, id)) {
        kind = SimChipKind::other;
        other_device_id = std::uint16_t(id);
    } else {
        return false;
    }
    return true;
}

} // namespace sim

bool parse_sim_options_from_environment(SimOptions& options, std::string& error)
{
    const std::string chip = environment("VIZEZORO_SIM_CHIP");
    const std::string memory = environment("VIZEZORO_SIM_MEMORY");
    options.socket_path = environment("VIZEZORO_SIM_SOCKET");
    // The socket file names the chip and its memory file; with either given here too, one of
    // the two would be silently ignored.
    if (!options.socket_path.empty() && (!chip.empty() || !memory.empty())) {
        std::string given;
        std::string names;
        const std::pair<const char*, const std::string&> clashing[] = {
            {"VIZEZORO_SIM_CHIP", chip}, {"VIZEZORO_SIM_MEMORY", memory}};
        for (const auto& [name, value] : clashing) {
            if (!value.empty()) {
                given += (given.empty() ? "" : " and ") + quoted(name, value);
                names += (names.empty() ? "" : " and ") + std::string(name);
            }
        }
        error = quoted("VIZEZORO_SIM_SOCKET", options.socket_path) + " is not accepted with " +
                given +
                ": the socket file says which chip the socket holds and where its memory file "
                "is; unset " +
                names;
        return false;
    }
    if (!chip.empty() && !parse_chip(chip, options, error)) {
        return false;
    }
    const std::string board = environment("VIZEZORO_SIM_BOARD");
    if (!board.empty() && !parse_board(board, options, error)) {
        return false;
    }
    options.memory_path = memory;
    const std::string faults = environment("VIZEZORO_SIM_FAULT");
    if (!faults.empty() && !parse_faults(faults, options, error)) {
        return false;
    }
    options.trace_path = environment("VIZEZORO_SIM_TRACE");
    const std::string realtime = environment("VIZEZORO_SIM_REALTIME");
    if (realtime == "1") {
        options.realtime = true;
    } else if (realtime.empty() || realtime == "0") {
        options.realtime = false;
    } else {
        error = quoted("VIZEZORO_SIM_REALTIME", realtime) +
                " is not accepted: use 1 for pauses in real time, 0 or unset for virtual time";
        return false;
    }
    return true;
}
