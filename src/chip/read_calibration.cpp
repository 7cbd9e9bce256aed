#include "chip/read_calibration.h"

#include "chip/chip_calibration.h"
#include "link/power.h"
#include "link/serial_protocol.h"
#include "platform/console.h"
#include "platform/timing.h"

void read_calibration()
{
    console_print("Reading OSCCAL from chip... ");
    enter_program_mode();
    // No command sets a program address: 0x3FF is 1023 increments from the cycle's start.
    for (int i = 0; i < 1023; ++i) {
        send_command(CMD_INCREMENT_ADDRESS);
    }
    send_command(CMD_READ_PROGRAM_DATA);
    chip_calibration.osccal_word = receive_data();
    console_print("Done. OSCCAL = 0x%04X\r\n", chip_calibration.osccal_word);

    programmer_off();
    pause_ms(250);
    enter_program_mode();
    console_print("Reading bandgap from chip... ");
    send_command(CMD_LOAD_CONFIG);
    send_data(0);
    for (int i = 0; i < 7; ++i) {
        send_command(CMD_INCREMENT_ADDRESS);
    }
    send_command(CMD_READ_PROGRAM_DATA);
    chip_calibration.bandgap_bits = receive_data() & 0x3000u;
    console_print("Done. Bandgap = 0x%01X\r\n", unsigned(chip_calibration.bandgap_bits >> 12));
}
