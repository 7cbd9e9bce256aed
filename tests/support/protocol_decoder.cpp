// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "support/protocol_decoder.h"

#include "link/port_lines.h"
#include "os/timing.h"
#include "port/direct_port.h"

#include <cstdio>

namespace {

std::string hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
    return text;
}

// Bits 1 to 14 of a 16-clock frame, least significant first.
unsigned frame_word(const std::vector<int>& bits)
{
    unsigned word = 0;
    for (std::size_t i = 1; i < 15 && i < bits.size(); ++i) {
        word |= unsigned(bits[i]) << (i - 1);
    }
    return word;
}

void add(std::vector<std::string>& events, std::vector<int>& counts, const std::string& event)
{
    if (!events.empty() && events.back() == event) {
        ++counts.back();
        return;
    }
    events.push_back(event);
    counts.push_back(1);
}

} // namespace

std::vector<std::string> decode_protocol(const std::vector<PortAccess>& log,
                                         std::uint64_t frame_pause_ns)
{
    std::vector<std::string> events;
    std::vector<int> counts;
    std::uint8_t control = 0x0F;
    std::vector<int> bits;
    bool receiving = false;
    for (const PortAccess& a : log) {
        switch (a.kind) {
        case PortAccess::write8:
        case PortAccess::write16:
            if (a.address == direct_port_address(PortRegister::data)) {
                add(events, counts, (a.value & DATA_SUPPLY_BIT) != 0 ? "off" : "on");
            } else if (a.address == direct_port_address(PortRegister::control)) {
                const bool clock_falls =
                    (control & CONTROL_CLOCK_BIT) == 0 && (a.value & CONTROL_CLOCK_BIT) != 0;
                control = std::uint8_t(a.value);
                receiving = (control & CONTROL_DIRECTION_BIT) == 0;
                if (clock_falls && !receiving) {
                    bits.push_back((control & CONTROL_DATA_BIT) != 0 ? 0 : 1);
                }
            }
            break;
        case PortAccess::read8:
            bits.push_back((a.value & STATUS_DATA_IN_BIT) != 0 ? 0 : 1);
            break;
        case PortAccess::delay:
            if (a.value == frame_pause_ns) {
                if (bits.size() == 6) {
                    unsigned code = 0;
                    for (std::size_t i = 0; i < 6; ++i) {
                        code |= unsigned(bits[i]) << i;
                    }
                    add(events, counts, "cmd " + std::to_string(code));
                } else if (bits.size() == 16) {
                    add(events, counts, (receiving ? "read " : "data ") + hex4(frame_word(bits)));
                } else {
                    add(events, counts, "transfer of " + std::to_string(bits.size()) + " bits");
                }
                bits.clear();
            } else if (a.value >= PAUSE_NS_PER_MS && a.value % PAUSE_NS_PER_MS == 0) {
                add(events, counts, "pause " + std::to_string(a.value / PAUSE_NS_PER_MS));
            } else if (a.value >= PAUSE_NS_PER_MS) {
                // Not rounded to the PC timer: a pause cut below its length shows.
                add(events, counts, "pause " + std::to_string(a.value / 1000) + " us");
            }
            break;
        }
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (counts[i] > 1) {
            events[i] += " x" + std::to_string(counts[i]);
        }
    }
    return events;
}
