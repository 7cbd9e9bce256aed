#include "chip/identify_chip.h"

#include "chip/chip_calibration.h"
#include "chip/step_helpers.h"
#include "link/power.h"
#include "link/serial_protocol.h"
#include "platform/console.h"
#include "platform/process.h"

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

std::uint16_t identify_chip()
{
    power_cycle(Pause::cycle_off, Pause::cycle_settle);
    enter_configuration_space(0);
    walk_to(DEVICE_ID_ADDRESS);
    const std::uint16_t word = read_cell(CMD_READ_PROGRAM_DATA);
    chip_calibration.device_word = word;
    chip_calibration.device_id = word & 0x3FE0u;

    console_print("\rChip appears to be ");
    if (chip_calibration.device_id == NO_CHIP_ID) {
        console_print("dead or not inserted in the programmer.\r\n");
        programmer_off();
        leave_process(1);
    }
    console_print("%s", device_name(chip_calibration.device_id));
    console_print(" ID: %04X\r\n", word);

    power_cycle(Pause::reentry_off, Pause::reentry_settle);
    return word;
}
