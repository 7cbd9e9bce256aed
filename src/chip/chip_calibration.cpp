#include "chip/chip_calibration.h"

#include "image/memory_image.h"
#include "link/power.h"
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
    const std::uint16_t image_word =
        std::uint16_t(memory_image.config_bytes[0] + 256 * memory_image.config_bytes[1]);
    return std::uint16_t(((image_word & 0x0FFFu) | chip_calibration.bandgap_bits) & 0x31FFu);
}
