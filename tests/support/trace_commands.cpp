/*
 * Turns VCD text into command codes in two passes over one stream: the header maps each
 * one-character identifier to a wire name, then the value changes update the current levels.
 * Falling clock edges gather in a burst, which is judged and emptied when a long enough gap or the
 * end of the trace closes it.
 */
#include "support/trace_commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>

namespace {

constexpr std::uint64_t BURST_GAP_NS = 500000;

struct Edge {
    std::uint64_t t;
    int data_out;
    int direction;
};

void close_burst(std::vector<Edge>& burst, std::vector<unsigned>& commands)
{
    if (burst.empty()) {
        return;
    }
    // The first edge's direction stands for the whole burst. Data levels 0, 1, 0, 0, 0, 0 give
    // code 2, since edge i supplies bit i.
    if (burst.size() == 6 && burst[0].direction == 0) {
        unsigned code = 0;
        for (std::size_t i = 0; i < 6; ++i) {
            code |= unsigned(burst[i].data_out) << i;
        }
        commands.push_back(code);
    } else if (burst.size() != 16) {
        ADD_FAILURE() << "a burst of " << burst.size() << " clocks at " << burst[0].t << " ns";
    }
    burst.clear();
}

} // namespace

std::vector<unsigned> commands_in_trace(const std::string& vcd)
{
    std::istringstream in(vcd);
    std::string line;
    std::map<char, std::string> wire_of_id;
    while (std::getline(in, line) && line != "$enddefinitions $end") {
        std::istringstream words(line);
        std::string keyword, type, width, id, name;
        words >> keyword >> type >> width >> id >> name;
        if (keyword == "$var" && id.size() == 1) {
            wire_of_id[id[0]] = name;
        }
    }
    std::map<std::string, int> level;
    std::uint64_t now = 0;
    bool clock_fell = false;
    std::vector<Edge> burst;
    std::vector<unsigned> commands;
    // A falling edge is taken once every change stamped with its time is in.
    auto take_edge = [&] {
        if (!clock_fell) {
            return;
        }
        clock_fell = false;
        // The gap is measured between falling edges, and one of exactly 500000 ns still continues
        // the burst.
        if (!burst.empty() && now - burst.back().t > BURST_GAP_NS) {
            close_burst(burst, commands);
        }
        burst.push_back({now, level["data_out"], level["direction"]});
    };
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '$') {
            continue;
        }
        if (line[0] == '#') {
            take_edge();
            now = std::stoull(line.substr(1));
            continue;
        }
        const auto wire = wire_of_id.find(line[1]);
        if (line.size() != 2 || wire == wire_of_id.end()) {
            continue;
        }
        const int value = line[0] - '0';
        // A clock with no level yet reads as 0 from the map, so its initial value cannot count as
        // a fall.
        if (wire->second == "clock" && level["clock"] == 1 && value == 0) {
            clock_fell = true;
        }
        level[wire->second] = value;
    }
    // No later time stamp follows the last changes, so a pending edge and the open burst are
    // flushed here, in that order.
    take_edge();
    close_burst(burst, commands);
    return commands;
}
