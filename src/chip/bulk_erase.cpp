#include "chip/bulk_erase.h"

#include "link/power.h"
#include "link/serial_protocol.h"
#include "platform/console.h"
#include "platform/timing.h"

void bulk_erase()
{
    console_print("Bulk erasing chip... ");
    programmer_off();
    pause_ms(250);
    enter_program_mode();
    // With the address in configuration space the program erase takes the user IDs too.
    send_command(CMD_LOAD_CONFIG);
    send_data(0);
    send_command(CMD_BULK_ERASE_PROGRAM);
    pause_ms(250);
    send_command(CMD_BULK_ERASE_DATA);
    pause_ms(250);
    programmer_off();
    pause_ms(250);
    enter_program_mode();
    console_print("Done\r\n");
}
