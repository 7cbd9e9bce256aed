// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The PIC12F629/675 (or a 16F630/676, which differs only in its device ID) in the socket,
// as its serial programming interface behaves.
//
// The board tells it the levels at its pins as they change: the two supplies (VPP on MCLR,
// VDD), the clock and the data line. It answers by driving the data line during reads.
#pragma once

#include "sim/chip_memory.h"
#include "sim/sim_text.h"

#include <cstdint>

namespace sim {

// Cells that refuse every Begin Programming.
struct ChipFaults {
    bool program[PROGRAM_WORDS] = {};
    bool configuration_space[8] = {}; // 0x2000-0x2007
    bool eeprom[EEPROM_BYTES] = {};
};

constexpr std::uint64_t FLASH_WRITE_NS = 2500000;
constexpr std::uint64_t EEPROM_WRITE_NS = 6000000;
constexpr std::uint64_t BULK_ERASE_NS = 6000000;
// The shortest gap from the last clock of a command to the first clock of what follows.
constexpr std::uint64_t COMMAND_GAP_NS = 1000;

class PicChip {
public:
    PicChip(ChipMemory& memory, std::uint16_t device_id, const ChipFaults& faults,
            Diagnostics& diagnostics);

    // Another chip in the socket (or the same one put back), with the device ID of its kind:
    // unpowered, nothing loaded, no programming cycle running. The board does this only while
    // both supplies are off, so no supply is on to tell it about.
    void reseat(std::uint16_t device_id);

    // A supply switched. `clock` and `data` are the levels at the chip's pins at that moment.
    void supplies_changed(std::uint64_t t, bool vpp_on, bool vdd_on, bool clock, bool data);
    void clock_rose(std::uint64_t t);
    // The chip samples the data line on the falling edge.
    void clock_fell(std::uint64_t t, bool data);

    // Completes the programming cycle that is running if its time is up at t.
    void settle(std::uint64_t t);
    // Completes it whatever the time: the process ends, the chip keeps its supply and
    // finishes the write on its own.
    void complete_cycle();

    // True once after each bulk erase that has completed, and after each completed write
    // that changed its cell: the board then saves the memory, as the chip now holds it for
    // good. A write that leaves its cell as it was (a refused one, a word written over the
    // same word) changes nothing to save.
    bool take_memory_change()
    {
        const bool changed = memory_changed_;
        memory_changed_ = false;
        return changed;
    }

    // -1 while the chip leaves the data line alone, else the level it drives.
    int drive() const { return drive_; }
    bool in_programming_mode() const { return programming_; }
    std::uint16_t device_id() const { return device_id_; }

private:
    enum class Phase { command, load_frame, read_frame };
    enum class Latch { none, program, eeprom };
    enum class Cycle { none, flash_write, eeprom_write, erase_program, erase_data };

    void enter_programming_mode();
    void leave_programming_mode(std::uint64_t t);
    void execute(std::uint64_t t, unsigned code);
    void begin_programming(std::uint64_t t);
    void start_cycle(std::uint64_t t, Cycle cycle, std::uint64_t length);
    void complete(Cycle cycle);
    std::uint16_t read_program_space() const;
    std::uint16_t read_data_memory() const;

    ChipMemory& memory_;
    std::uint16_t device_id_;
    const ChipFaults& faults_;
    Diagnostics& diagnostics_;

    bool vpp_ = false;
    bool vdd_ = false;
    bool programming_ = false;
    // A power-up that went wrong has been reported; nothing more until VDD goes off.
    bool power_fault_reported_ = false;

    // Programming-mode state, set afresh at every entry.
    bool code_protected_ = false; // CP latched at entry
    bool data_protected_ = false; // CPD latched at entry
    std::uint16_t address_ = 0;
    bool configuration_space_ = false;
    Phase phase_ = Phase::command;
    unsigned clocks_ = 0;     // falling edges so far in this command or frame
    std::uint32_t shift_ = 0; // bits sampled so far, least significant first
    Latch load_target_ = Latch::none;
    Latch last_load_ = Latch::none;
    std::uint16_t program_latch_ = ERASED_WORD;
    std::uint8_t data_latch_ = ERASED_BYTE;
    std::uint16_t read_value_ = 0;
    int drive_ = -1;
    std::uint64_t last_command_end_ = 0;
    bool gap_pending_ = false; // a command ended and nothing has been clocked since

    // The programming cycle that runs, and what it will write when its time is up.
    Cycle cycle_ = Cycle::none;
    std::uint64_t cycle_end_ = 0;
    std::uint16_t* flash_cell_ = nullptr; // nullptr: the write is refused
    std::uint8_t* eeprom_cell_ = nullptr;
    std::uint16_t flash_value_ = 0;
    std::uint8_t eeprom_value_ = 0;
    bool erase_user_ids_ = false;
    bool memory_changed_ = false;

    static bool is_erase(Cycle cycle)
    {
        return cycle == Cycle::erase_program || cycle == Cycle::erase_data;
    }
};

} // namespace sim
