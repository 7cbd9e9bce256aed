// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The named pauses of the chip's programming cycles, and the two timings that fill them.
//
// The standard timing is the one the program has always used: generous multiples of what the
// chip needs, safe on any board. The fast timing waits the chip's own maxima after each write
// and erase (2.5 ms for a flash write, 6 ms for an EEPROM write, 8 ms for a bulk erase), and
// keeps a margin on what belongs to the board: the frame's closing pause and the supply
// pauses that let the board's capacitors discharge and the chip reset. Every step reads its
// pauses from the timing in use; none has its own copy.
#pragma once

#include <cstddef>
#include <cstdint>

enum class Pause : std::size_t {
    after_frame,    // closes every command and data frame
    flash_write,    // after Begin Programming of a program, user-ID or configuration word
    eeprom_write,   // after Begin Programming of a data EEPROM byte
    bulk_erase,     // after each bulk erase command
    cycle_off,      // programmer off before a new programming-mode cycle
    cycle_settle,   // after entering programming mode, where a step waits before its commands
    reentry_off,    // the identification's quick second cycle: off ...
    reentry_settle, // ... and settle
    supplies_off,   // both supplies off inside enter_program_mode, so the chip resets
};
constexpr std::size_t PAUSE_COUNT = std::size_t(Pause::supplies_off) + 1;

// Each pause by name, in nanoseconds. The two timings below fill every field by its name, so
// that no value can slip into its neighbour's place.
struct Timing {
    std::uint64_t after_frame;
    std::uint64_t flash_write;
    std::uint64_t eeprom_write;
    std::uint64_t bulk_erase;
    std::uint64_t cycle_off;
    std::uint64_t cycle_settle;
    std::uint64_t reentry_off;
    std::uint64_t reentry_settle;
    std::uint64_t supplies_off;

    constexpr std::uint64_t operator[](Pause p) const { return this->*field(p); }
    constexpr std::uint64_t& operator[](Pause p) { return this->*field(p); }

private:
    static constexpr std::uint64_t Timing::*field(Pause p)
    {
        switch (p) {
        case Pause::after_frame:
            return &Timing::after_frame;
        case Pause::flash_write:
            return &Timing::flash_write;
        case Pause::eeprom_write:
            return &Timing::eeprom_write;
        case Pause::bulk_erase:
            return &Timing::bulk_erase;
        case Pause::cycle_off:
            return &Timing::cycle_off;
        case Pause::cycle_settle:
            return &Timing::cycle_settle;
        case Pause::reentry_off:
            return &Timing::reentry_off;
        case Pause::reentry_settle:
            return &Timing::reentry_settle;
        case Pause::supplies_off:
            break;
        }
        return &Timing::supplies_off;
    }
};

// 2 ms after a frame, 20 ms after a write, 250 ms around power cycles (20 ms in the
// identification's second cycle), each on the PC timer's millisecond.
const Timing& standard_timing();
// The chip's own maxima: 2.5 ms after a flash write, 6 ms after an EEPROM write, 8 ms after a
// bulk erase; and the board's: 5 us after a frame, 50 ms off and 20 ms settle around power
// cycles.
const Timing& fast_timing();

// The timing every pause is taken from; the standard one until another is chosen. The
// table is copied, so a caller may pass a modified copy.
void use_timing(const Timing& timing);
const Timing& timing_in_use();

// Waits for the named pause of the timing in use. (Not `pause`: that is the POSIX call that
// sleeps until a signal, and a stray `pause();` would compile and hang.)
void wait_for(Pause p);
