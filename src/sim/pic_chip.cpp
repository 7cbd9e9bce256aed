// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "sim/pic_chip.h"

namespace sim {

// What the chip reports as a violation, and what it lets pass:
// - Power-up. Programming mode needs VPP on MCLR no later than VDD, with clock and data low
//   when VDD comes up. VDD without VPP, VPP arriving while VDD is already on, or clock or
//   data high at power-up are violations and leave the chip out of programming mode until
//   VDD goes off again; one report per power-up.
// - A supply going off ends programming mode at once (the chip resets, its memory stays).
//   If a programming cycle is running then, that is a violation and the write is lost.
// - A command whose first clock comes while a programming cycle (write or bulk erase) is
//   still running: a violation, the cycle's work is lost, and the command is carried out.
//   It is reported at that first clock, so a command cut short still counts.
// - A command or frame whose first clock rises less than 1 us after the last clock of the
//   command before it.
// - An unknown command code: a violation; the chip ignores it.
// - Clocking outside programming mode is harmless, and so is Begin Programming with nothing
//   loaded since entry: the chip has no latch to write and starts no cycle. Start and stop
//   bits of a load frame are not checked; the chip does not look at them.
// The board itself reports the PC and the chip driving the data line against each other.

namespace {

constexpr unsigned COMMAND_BITS = 6;
constexpr unsigned FRAME_CLOCKS = 16;
constexpr std::uint16_t CONFIGURATION_BASE = 0x2000;
constexpr std::uint16_t DEVICE_ID_ADDRESS = 0x2006;
constexpr std::uint16_t CONFIGURATION_ADDRESS = 0x2007;
constexpr std::uint16_t PROGRAM_SPACE_MASK = 0x1FFF;
constexpr std::uint16_t CONFIGURATION_SPACE_END = 0x3FFF;
constexpr std::uint16_t PROGRAM_CELL_MASK = PROGRAM_WORDS - 1; // 0x3FF
constexpr std::uint16_t EEPROM_CELL_MASK = EEPROM_BYTES - 1;   // 0x7F
// Bits 9-11 of the configuration word are not implemented and read 0.
constexpr std::uint16_t CONFIGURATION_READ_MASK = 0x31FF;
constexpr std::uint16_t CP_BIT = 0x0080;  // active low
constexpr std::uint16_t CPD_BIT = 0x0100; // active low

enum Code : unsigned {
    LOAD_CONFIGURATION = 0,
    LOAD_PROGRAM_DATA = 2,
    LOAD_DATA_MEMORY = 3,
    READ_PROGRAM_DATA = 4,
    READ_DATA_MEMORY = 5,
    INCREMENT_ADDRESS = 6,
    BEGIN_PROGRAMMING = 8,
    BULK_ERASE_PROGRAM = 9,
    BULK_ERASE_DATA = 11,
};

} // namespace

PicChip::PicChip(ChipMemory& memory, std::uint16_t device_id, const ChipFaults& faults,
                 Diagnostics& diagnostics)
    : memory_(memory), device_id_(device_id), faults_(faults), diagnostics_(diagnostics)
{
}

void PicChip::reseat(std::uint16_t device_id)
{
    device_id_ = device_id;
    vpp_ = false;
    vdd_ = false;
    programming_ = false;
    power_fault_reported_ = false;
    drive_ = -1;
    cycle_ = Cycle::none;
    memory_changed_ = false;
}

void PicChip::supplies_changed(std::uint64_t t, bool vpp_on, bool vdd_on, bool clock, bool data)
{
    const bool vpp_rose = vpp_on && !vpp_;
    const bool vdd_rose = vdd_on && !vdd_;
    const bool any_fell = (vpp_ && !vpp_on) || (vdd_ && !vdd_on);
    vpp_ = vpp_on;
    vdd_ = vdd_on;
    if (any_fell) {
        leave_programming_mode(t);
    }
    if (!vdd_on) {
        power_fault_reported_ = false;
    }
    if (vdd_rose) {
        if (!vpp_on) {
            diagnostics_.violation(
                t, "VDD switched on before VPP; the chip runs its code instead of entering "
                   "programming mode");
        } else if (clock) {
            diagnostics_.violation(t, "chip powered up with the clock high; no programming mode");
        } else if (data) {
            diagnostics_.violation(t,
                                   "chip powered up with the data line high; no programming mode");
        } else {
            enter_programming_mode();
            return;
        }
        power_fault_reported_ = true;
    } else if (vpp_rose && vdd_on && !power_fault_reported_) {
        diagnostics_.violation(t, "VPP switched on while VDD was already on; no programming mode");
        power_fault_reported_ = true;
    }
}

void PicChip::enter_programming_mode()
{
    programming_ = true;
    code_protected_ = (memory_.configuration & CP_BIT) == 0;
    data_protected_ = (memory_.configuration & CPD_BIT) == 0;
    address_ = 0;
    configuration_space_ = false;
    phase_ = Phase::command;
    clocks_ = 0;
    shift_ = 0;
    load_target_ = Latch::none;
    last_load_ = Latch::none;
    program_latch_ = ERASED_WORD;
    data_latch_ = ERASED_BYTE;
    drive_ = -1;
    gap_pending_ = false;
}

void PicChip::leave_programming_mode(std::uint64_t t)
{
    if (cycle_ != Cycle::none) {
        diagnostics_.violation(t, is_erase(cycle_)
                                      ? "supply switched off during a bulk erase; the erase is lost"
                                      : "supply switched off during a programming cycle; the "
                                        "write is lost");
        cycle_ = Cycle::none;
    }
    programming_ = false;
    drive_ = -1;
}

void PicChip::clock_rose(std::uint64_t t)
{
    if (!programming_) {
        return;
    }
    if (clocks_ == 0) {
        if (gap_pending_ && t - last_command_end_ < COMMAND_GAP_NS) {
            diagnostics_.violation(t, phase_ == Phase::command
                                          ? "command started less than 1 us after the command "
                                            "before it"
                                          : "data frame started less than 1 us after its command");
        }
        gap_pending_ = false;
        if (phase_ == Phase::command && cycle_ != Cycle::none && t < cycle_end_) {
            diagnostics_.violation(t, is_erase(cycle_) ? "command sent during a bulk erase; the "
                                                         "erase is lost"
                                                       : "command sent during a programming "
                                                         "cycle; the write is lost");
            cycle_ = Cycle::none;
        }
    }
    if (phase_ == Phase::read_frame) {
        // Clock c drives bit c-2 from its rising edge to the next one; the first and last
        // clocks of the frame find the line released.
        const unsigned clock = clocks_ + 1;
        drive_ = clock >= 2 && clock <= FRAME_CLOCKS - 1 ? (read_value_ >> (clock - 2)) & 1 : -1;
    }
}

void PicChip::clock_fell(std::uint64_t t, bool data)
{
    if (!programming_) {
        return;
    }
    if (phase_ != Phase::read_frame && data) {
        shift_ |= std::uint32_t{1} << clocks_;
    }
    ++clocks_;
    if (phase_ == Phase::command) {
        if (clocks_ == COMMAND_BITS) {
            const unsigned code = shift_;
            clocks_ = 0;
            shift_ = 0;
            execute(t, code);
        }
        return;
    }
    if (clocks_ < FRAME_CLOCKS) {
        return;
    }
    if (phase_ == Phase::load_frame) {
        // Bits 1 to 14 of the frame; the start and stop bits are dropped.
        const std::uint16_t value = std::uint16_t((shift_ >> 1) & ERASED_WORD);
        if (load_target_ == Latch::program) {
            program_latch_ = value;
        } else {
            data_latch_ = std::uint8_t(value & 0xFF);
        }
        last_load_ = load_target_;
    }
    phase_ = Phase::command;
    clocks_ = 0;
    shift_ = 0;
    drive_ = -1;
}

void PicChip::execute(std::uint64_t t, unsigned code)
{
    last_command_end_ = t;
    gap_pending_ = true;
    switch (code) {
    case LOAD_CONFIGURATION:
        address_ = CONFIGURATION_BASE;
        configuration_space_ = true;
        phase_ = Phase::load_frame;
        load_target_ = Latch::program;
        break;
    case LOAD_PROGRAM_DATA:
        phase_ = Phase::load_frame;
        load_target_ = Latch::program;
        break;
    case LOAD_DATA_MEMORY:
        phase_ = Phase::load_frame;
        load_target_ = Latch::eeprom;
        break;
    case READ_PROGRAM_DATA:
        read_value_ = read_program_space();
        phase_ = Phase::read_frame;
        break;
    case READ_DATA_MEMORY:
        read_value_ = read_data_memory();
        phase_ = Phase::read_frame;
        break;
    case INCREMENT_ADDRESS:
        if (configuration_space_) {
            address_ = address_ == CONFIGURATION_SPACE_END ? CONFIGURATION_BASE
                                                           : std::uint16_t(address_ + 1);
        } else {
            address_ = std::uint16_t((address_ + 1) & PROGRAM_SPACE_MASK);
        }
        break;
    case BEGIN_PROGRAMMING:
        begin_programming(t);
        break;
    case BULK_ERASE_PROGRAM:
        erase_user_ids_ = configuration_space_;
        start_cycle(t, Cycle::erase_program, BULK_ERASE_NS);
        break;
    case BULK_ERASE_DATA:
        start_cycle(t, Cycle::erase_data, BULK_ERASE_NS);
        break;
    default: {
        TextBuffer& what = diagnostics_.begin_violation();
        what.add("unknown command code ");
        what.add_decimal(code);
        diagnostics_.end_violation(t);
        break;
    }
    }
}

// The cell is chosen when the command comes; a refused write still runs its cycle.
void PicChip::begin_programming(std::uint64_t t)
{
    if (last_load_ == Latch::program) {
        flash_cell_ = nullptr;
        flash_value_ = program_latch_;
        if (!configuration_space_) {
            const unsigned cell = address_ & PROGRAM_CELL_MASK;
            if (!code_protected_ && !faults_.program[cell]) {
                flash_cell_ = &memory_.program[cell];
            }
        } else if (address_ < CONFIGURATION_BASE + USER_ID_WORDS) {
            const unsigned index = address_ - CONFIGURATION_BASE;
            if (!faults_.configuration_space[index]) {
                flash_cell_ = &memory_.user_id[index];
            }
        } else if (address_ == CONFIGURATION_ADDRESS) {
            if (!faults_.configuration_space[CONFIGURATION_ADDRESS - CONFIGURATION_BASE]) {
                flash_cell_ = &memory_.configuration;
            }
        }
        start_cycle(t, Cycle::flash_write, FLASH_WRITE_NS);
    } else if (last_load_ == Latch::eeprom) {
        const unsigned cell = address_ & EEPROM_CELL_MASK;
        eeprom_cell_ = !data_protected_ && !faults_.eeprom[cell] ? &memory_.eeprom[cell] : nullptr;
        eeprom_value_ = data_latch_;
        start_cycle(t, Cycle::eeprom_write, EEPROM_WRITE_NS);
    }
}

void PicChip::start_cycle(std::uint64_t t, Cycle cycle, std::uint64_t length)
{
    cycle_ = cycle;
    cycle_end_ = t + length;
}

void PicChip::settle(std::uint64_t t)
{
    if (cycle_ != Cycle::none && t >= cycle_end_) {
        complete(cycle_);
    }
}

void PicChip::complete_cycle()
{
    if (cycle_ != Cycle::none) {
        complete(cycle_);
    }
}

void PicChip::complete(Cycle cycle)
{
    cycle_ = Cycle::none;
    switch (cycle) {
    case Cycle::flash_write:
        // Programming only clears bits; only a bulk erase sets them again.
        if (flash_cell_ != nullptr && (*flash_cell_ & flash_value_) != *flash_cell_) {
            *flash_cell_ &= flash_value_;
            memory_changed_ = true;
        }
        break;
    case Cycle::eeprom_write:
        if (eeprom_cell_ != nullptr && *eeprom_cell_ != eeprom_value_) {
            *eeprom_cell_ = eeprom_value_;
            memory_changed_ = true;
        }
        break;
    case Cycle::erase_program:
        memory_changed_ = true;
        for (std::uint16_t& word : memory_.program) {
            word = ERASED_WORD;
        }
        memory_.configuration = ERASED_WORD;
        if (erase_user_ids_) {
            for (std::uint16_t& word : memory_.user_id) {
                word = ERASED_WORD;
            }
        }
        break;
    case Cycle::erase_data:
        memory_changed_ = true;
        for (std::uint8_t& byte : memory_.eeprom) {
            byte = ERASED_BYTE;
        }
        break;
    case Cycle::none:
        break;
    }
}

std::uint16_t PicChip::read_program_space() const
{
    if (!configuration_space_) {
        return code_protected_ ? 0 : memory_.program[address_ & PROGRAM_CELL_MASK];
    }
    if (address_ < CONFIGURATION_BASE + USER_ID_WORDS) {
        return memory_.user_id[address_ - CONFIGURATION_BASE];
    }
    if (address_ == DEVICE_ID_ADDRESS) {
        return device_id_;
    }
    if (address_ == CONFIGURATION_ADDRESS) {
        return memory_.configuration & CONFIGURATION_READ_MASK;
    }
    return ERASED_WORD;
}

std::uint16_t PicChip::read_data_memory() const
{
    return data_protected_ ? 0 : memory_.eeprom[address_ & EEPROM_CELL_MASK];
}

} // namespace sim
