// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "chip/burn_eeprom.h"

#include "chip/same_chip.h"
#include "chip/step_helpers.h"
#include "image/memory_image.h"
#include "link/serial_protocol.h"
#include "os/console.h"

void burn_eeprom()
{
    power_cycle(Pause::cycle_off, Pause::cycle_settle);
    check_program_word_zero();
    const unsigned count = memory_image.eeprom_count;
    const int total = int(image_eeprom_bytes_brought());
    int written = 0;
    for (unsigned i = 0; i < count; ++i) {
        // A byte the file skipped keeps the erased value; the walk passes over it.
        if (!image_eeprom_byte_brought(i)) {
            continue;
        }
        walk_to(std::uint16_t(i));
        const std::uint8_t byte = memory_image.eeprom_bytes[i];
        send_command(CMD_LOAD_EEPROM_DATA);
        send_data(byte);
        console_print("\rBurning EEPROM data byte %d of %d... ", ++written, total);
        const std::uint8_t read = std::uint8_t(program_and_read_back(CMD_READ_EEPROM_DATA) & 0xFFu);
        if (read != byte) {
            fail_verify({CellKind::eeprom_byte, std::uint16_t(i)}, byte, read);
        }
        next_address();
    }
    // The code protection, burnt in this cycle, must go into the chip this run wrote.
    check_words_written();
    if (written != 0) {
        console_print("Done\r\n");
    }
}
