// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// --dump: the whole chip read as --read reads it, shown for a person instead of written to a
// file; nothing is written.
#include "chip/step_helpers.h"
#include "os/console.h"
#include "run/operations/chip_reading.h"
#include "run/operations/operations.h"
#include "run/session.h"
#include "run/summary.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t WORDS_A_LINE = 8;
constexpr std::size_t BYTES_A_LINE = 16;

// Cells `per_line` a line, each line led by its address. A run of lines that hold only the
// erased value is one line: a small program leaves most of a chip erased.
template <typename Cell, std::size_t N>
void print_cells(const std::array<Cell, N>& cells, std::size_t per_line, Cell erased,
                 int address_digits, int cell_digits)
{
    const auto line_erased = [&](std::size_t start) {
        for (std::size_t i = start; i < start + per_line; ++i) {
            if (cells[i] != erased) {
                return false;
            }
        }
        return true;
    };
    for (std::size_t start = 0; start < N; start += per_line) {
        if (line_erased(start)) {
            std::size_t end = start;
            while (end + per_line < N && line_erased(end + per_line)) {
                end += per_line;
            }
            console_print("%0*X-%0*X: erased (%0*X)\r\n", address_digits, unsigned(start),
                          address_digits, unsigned(end + per_line - 1), cell_digits,
                          unsigned(erased));
            start = end;
            continue;
        }
        console_print("%0*X:", address_digits, unsigned(start));
        for (std::size_t i = start; i < start + per_line; ++i) {
            console_print(" %0*X", cell_digits, unsigned(cells[i]));
        }
        console_print("\r\n");
    }
}

} // namespace

void run_dump(const CommandLine& line)
{
    open_session();
    reach_chip(line);
    const ChipContents chip = read_whole_chip("is not shown");
    leave_chip();

    console_print("\r\nProgram memory:\r\n");
    if (chip.has_program) {
        print_cells(chip.program, WORDS_A_LINE, ERASED_WORD, 4, 4);
        console_print("\r\n                 OSCCAL word: %04X\r\n",
                      unsigned(chip.program[OSCCAL_ADDRESS]));
    } else {
        console_print("code protected: not shown\r\n");
        console_print("\r\n                 OSCCAL word: code protected: not shown\r\n");
    }
    console_print("                 Chip CRC-32: %s\r\n", chip_crc_text(chip).c_str());
    console_print("               Chip checksum: %s\r\n", chip_checksum_text(chip).c_str());
    print_user_ids_and_configuration(chip.user_ids, chip.config);
    console_print("Data EEPROM:\r\n");
    if (chip.has_eeprom) {
        print_cells(chip.eeprom, BYTES_A_LINE, ERASED_BYTE, 2, 2);
    } else {
        console_print("read protected: not shown\r\n");
    }
    end_session(line, 0);
}
