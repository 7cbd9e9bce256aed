// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "chip/burn_program.h"

#include "chip/same_chip.h"
#include "chip/step_helpers.h"
#include "image/memory_image.h"
#include "link/serial_protocol.h"
#include "os/console.h"

void burn_program()
{
    power_cycle(Pause::cycle_off, Pause::cycle_settle);
    check_program_word_zero();
    // The reader refuses a word that the file brings by one byte only: every word brought is
    // whole, and the total is the summary's program size.
    const unsigned words = (memory_image.program_count + 1u) / 2;
    const int total = int(image_program_words_brought());
    int written = 0;
    for (unsigned k = 0; k < words; ++k) {
        // A gap in the file holds what the bulk erase left there: the walk passes over it
        // and the cell is neither written nor read.
        if (!image_program_word_brought(k)) {
            continue;
        }
        walk_to(std::uint16_t(k));
        const std::uint16_t word = image_program_word(k);
        send_command(CMD_LOAD_PROGRAM_DATA);
        send_data(word);
        console_print("\rBurning program word %d of %d... ", ++written, total);
        const std::uint16_t read = program_and_read_back(CMD_READ_PROGRAM_DATA);
        if (read != word) {
            fail_verify({CellKind::program_word, std::uint16_t(k)}, word, read);
        }
        next_address();
    }
    if (image_program_word_brought(0)) {
        expect_program_word_zero(image_program_word(0));
    }
    // Program memory went into the chip that showed the erased word 0: its configuration space
    // must hold what this run wrote there, or a blank chip was put in after the erase.
    check_words_written();
    console_print("Done\r\n");
}
