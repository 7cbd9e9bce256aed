// --info: the chip named, its calibration, user IDs and configuration word shown; nothing
// is written.
#include "chip/read_calibration.h"
#include "chip/read_configuration_space.h"
#include "platform/console.h"
#include "run/operations.h"
#include "run/session.h"
#include "run/summary.h"

void run_info(const CommandLine& line)
{
    open_session();
    reach_chip(line, false);
    // The program run's own calibration read, with its two lines.
    read_calibration();
    const ConfigurationSpace space = read_configuration_space();
    leave_chip();

    if (program_memory_protected(space.config)) {
        console_print("Program memory is code protected: the OSCCAL word reads as zeros.\r\n");
    }
    console_print("               User ID words: %04X %04X %04X %04X\r\n", space.user_ids[0],
                  space.user_ids[1], space.user_ids[2], space.user_ids[3]);
    console_print("          Configuration word: %04X\r\n", space.config);
    print_configuration(std::uint8_t(space.config & 0xFFu), std::uint8_t(space.config >> 8));
    end_session(line, 0);
}
