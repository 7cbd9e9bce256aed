#include "chip/burn_erased_configuration.h"

#include "chip/step_helpers.h"
#include "link/serial_protocol.h"
#include "platform/console.h"

void burn_erased_configuration()
{
    // Load Configuration also fills the write latch; with no Begin Programming after it,
    // user ID 0 stays as the erase left it.
    enter_configuration_space(ERASED_WORD);
    walk_to(CONFIG_ADDRESS);
    // What a hex file of a blank chip would bring at 0x2007.
    const std::uint16_t cfg = configuration_word(ERASED_WORD);
    send_command(CMD_LOAD_PROGRAM_DATA);
    send_data(cfg);
    console_print("Burning configuration word 1 of 1... ");
    program_and_verify_configuration(cfg);
    console_print("Done\r\n");
}
