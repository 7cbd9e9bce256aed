#include "chip/chip_calibration.h"

#include "image/memory_image.h"
#include "link/power.h"
#include "link/serial_protocol.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/timing.h"

ChipCalibration chip_calibration{};

void restart_program_mode()
{
    programmer_off();
    pause_ms(250);
    enter_program_mode();
    pause_ms(250);
}

void fail_verify(const char* message, unsigned wrote, unsigned verified)
{
    console_print(message, wrote, verified);
    programmer_off();
    leave_process(1);
}

std::uint16_t configuration_word()
{
    return std::uint16_t(((image_config_word() & 0x0FFFu) | chip_calibration.bandgap_bits) &
                         0x31FFu);
}

std::uint16_t program_and_read_back(std::uint8_t read_command)
{
    send_command(CMD_BEGIN_PROGRAMMING);
    pause_ms(20);
    send_command(read_command);
    return receive_data();
}

void program_and_verify_configuration(std::uint16_t cfg)
{
    const std::uint16_t read = program_and_read_back(CMD_READ_PROGRAM_DATA) & 0x31FFu;
    if (read != cfg) {
        fail_verify("\r\nConfiguration Failed! Wrote %04X, Verified as %04X!\r\n", cfg, read);
    }
}
