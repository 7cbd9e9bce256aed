#include "chip/identify_chip.h"

#include "chip/chip_calibration.h"
#include "link/power.h"
#include "link/serial_protocol.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/timing.h"

namespace {

// A frame that reads 1 on every clock (the data line floating high on its pull-up) gives a
// device number of all ones: nothing in the socket is answering.
constexpr std::uint16_t NO_CHIP_ID = 0x3FE0;

const char* device_name(std::uint16_t device_id)
{
    switch (device_id) {
    case 0x0F80:
        return "a PICF12F629";
    case 0x0FC0:
        return "a PICF12F675";
    default:
        return "an unknown type";
    }
}

} // namespace

void identify_chip()
{
    restart_program_mode();
    send_command(CMD_LOAD_CONFIG);
    send_data(0);
    for (int i = 0; i < 6; ++i) {
        send_command(CMD_INCREMENT_ADDRESS);
    }
    send_command(CMD_READ_PROGRAM_DATA);
    const std::uint16_t word = receive_data();
    chip_calibration.device_id = word & 0x3FE0u;

    console_print("\rChip appears to be ");
    if (chip_calibration.device_id == NO_CHIP_ID) {
        console_print("dead or not inserted in the programmer.\r\n");
        programmer_off();
        leave_process(1);
    }
    console_print("%s", device_name(chip_calibration.device_id));
    console_print(" ID: %04X\r\n", word);

    programmer_off();
    pause_ms(20);
    enter_program_mode();
    pause_ms(20);
}
