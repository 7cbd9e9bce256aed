#include "run/summary.h"

#include "image/memory_image.h"
#include "link/power.h"
#include "platform/console.h"
#include "platform/process.h"

#include <cstdint>

namespace {

// Bits 2 to 0 of the configuration word select the oscillator.
const char* const OSCILLATOR_NAMES[8] = {
    "LP", "XT", "HS", "EC", "INTOSC - I/O", "INTOSC - CLKOUT", "RC - I/O", "RC - CLKOUT",
};

struct ConfigFlag {
    const char* label;
    int byte;
    std::uint8_t mask;
    const char* when_set;
    const char* when_clear;
};

// Bits 3 to 8 of the configuration word. The power-up timer and both protections are
// active low: an erased (set) bit leaves them off.
const ConfigFlag CONFIG_FLAGS[] = {
    {"    Watchdog Timer Enable is: ", 0, 0x08, "enabled", "disabled"},
    {"    Power-up Timer Enable is: ", 0, 0x10, "disabled", "enabled"},
    {"        MCLR Pin Function is: ", 0, 0x20, "MCLR function", "alternate function"},
    {"   Brown-out Detect Reset is: ", 0, 0x40, "enabled", "disabled"},
    {"           Program Memory is: ", 0, 0x80, "not code protected", "code protected"},
    {"              Data Memory is: ", 1, 0x01, "not protected", "external read protected"},
};

const char* const BLANK_PROMPT_LINE =
    "                                                                        ";

[[noreturn]] void abort_run()
{
    console_print("\r\nAborting\r\n");
    programmer_off();
    leave_process(1);
}

// A hardware prompt goes on with any key. Input that has ended gives no key, and the chip
// must not be powered without the operator having answered.
void wait_for_operator(const char* prompt)
{
    console_print("%s", prompt);
    if (console_read_key() == CONSOLE_END_OF_INPUT) {
        abort_run();
    }
}

} // namespace

void show_summary_and_confirm()
{
    const MemoryImage& image = memory_image;
    console_print("Program Size in 14-bit words: %d\r\n", image.program_count / 2);
    console_print("           Data EEPROM bytes: %d\r\n", int{image.eeprom_count});
    console_print("         Configuration words: %d\r\n", image.config_count / 2);
    console_print("               User ID words: %d\r\n", image.userid_count / 2);

    console_print("          Oscillator type is: %s\r\n",
                  OSCILLATOR_NAMES[image.config_bytes[0] & 0x07]);
    const int flag_count = sizeof CONFIG_FLAGS / sizeof CONFIG_FLAGS[0];
    for (int f = 0; f < flag_count; ++f) {
        const ConfigFlag& flag = CONFIG_FLAGS[f];
        const bool set = (image.config_bytes[flag.byte] & flag.mask) != 0;
        console_print("%s%s%s", flag.label, set ? flag.when_set : flag.when_clear,
                      f == flag_count - 1 ? "\r\n\r\n" : "\r\n");
    }

    console_print("Proceed? (y/n)");
    if (console_read_key() != 'y') {
        abort_run();
    }
    wait_for_operator("\rApply power to your NOPPP hardware now. Spacebar when done. (spacebar)");
    wait_for_operator("\rInsert the PIC to be programmed into your NOPPP hardware now. (spacebar)");
    // Blanks the line the prompts took turns on, as wide as the longest of them.
    console_print("\r%s", BLANK_PROMPT_LINE);
}
