#include "chip/burn_program.h"

#include "chip/step_helpers.h"
#include "image/memory_image.h"
#include "link/serial_protocol.h"
#include "platform/console.h"

void burn_program()
{
    power_cycle(Pause::cycle_off, Pause::cycle_settle);
    const unsigned count = memory_image.program_count;
    for (unsigned i = 0; i < count; i += 2) {
        // The chip's calibration lives at 0x3FF and is put back by its own step; a word of
        // the file that is not to be written there is passed over.
        if (i / 2 == OSCCAL_ADDRESS && !image_program_word_brought(OSCCAL_ADDRESS)) {
            next_address();
            continue;
        }
        // With an odd count the last word's high byte lies at the count, where the image
        // holds 0.
        const std::uint16_t word = image_program_word(i / 2);
        send_command(CMD_LOAD_PROGRAM_DATA);
        send_data(word);
        console_print("\rBurning program word %d of %d... ", int(i / 2 + 1), int(count / 2));
        const std::uint16_t read = program_and_read_back(CMD_READ_PROGRAM_DATA);
        if (read != word) {
            fail_verify("\r\nFailed! Wrote %04X, Verified as %04X!\r\n", word, read);
        }
        next_address();
    }
    console_print("Done\r\n");
}
