// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "chip/burn_ids_and_config.h"

#include "chip/step_helpers.h"
#include "image/memory_image.h"
#include "link/serial_protocol.h"
#include "os/console.h"

namespace {

// Begin Programming, then read the word back and compare all 16 bits with what was loaded.
void program_and_verify_user_id(int k, std::uint16_t word)
{
    const std::uint16_t read = program_and_read_back(CMD_READ_PROGRAM_DATA);
    if (read != word) {
        fail_verify({CellKind::user_id, std::uint16_t(USER_ID_ADDRESS + k)}, word, read);
    }
}

} // namespace

void burn_ids_and_config()
{
    // The capital U of the last line is the program's own text, as operators and their
    // scripts have always seen it: kept on purpose, not a slip to correct.
    static const char* const progress[4] = {
        "Burning user ID word 0 of 3...",
        "\rBurning user ID word 1 of 3...",
        "\rBurning user ID word 2 of 3...",
        "\rBurning User ID word 3 of 3...",
    };
    for (int k = 0; k < 4; ++k) {
        const std::uint16_t word = image_userid_word(std::size_t(k));
        if (k == 0) {
            console_print("%s", progress[k]);
            // Load Configuration moves the address to 0x2000 and loads word 0 in one go.
            enter_configuration_space(word);
        } else {
            next_address();
            console_print("%s", progress[k]);
            send_command(CMD_LOAD_PROGRAM_DATA);
            send_data(word);
        }
        program_and_verify_user_id(k, word);
    }
    console_print("Done\r\n");

    walk_to(CONFIG_ADDRESS); // past 0x2004 to 0x2006, which are not written
    // The chip latches CP and CPD when it enters programming mode, and program memory and
    // the EEPROM are written in later cycles: a protected word here would make their
    // verifies read zeros and their writes be refused. The protection comes last.
    const std::uint16_t cfg = configuration_word() | CONFIG_PROTECTION_BITS;
    send_command(CMD_LOAD_PROGRAM_DATA);
    send_data(cfg);
    console_print("Burning configuration word 1 of 1... ");
    program_and_verify_configuration(cfg);
    console_print("Done\r\n");
}
