// --info: the chip named, its calibration, user IDs and configuration word shown; nothing
// is written.
#include "chip/chip_calibration.h"
#include "chip/read_calibration.h"
#include "chip/read_configuration_space.h"
#include "platform/console.h"
#include "run/calibration_record.h"
#include "run/operations.h"
#include "run/session.h"
#include "run/summary.h"
#include <optional>
#include <string>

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
    const std::uint16_t ids[4] = {space.user_ids[0], space.user_ids[1], space.user_ids[2],
                                  space.user_ids[3]};
    print_user_ids_and_configuration(ids, space.config);
    // What an earlier erase of this chip found: a lost calibration can be given back from it.
    const std::optional<std::string> record =
        find_calibration_record(chip_calibration.device_word, chip_calibration.user_ids);
    if (record.has_value()) {
        console_print("Last calibration record of this chip:\r\n%s\r\n", record->c_str());
    } else {
        console_print("No calibration record of this chip.\r\n");
    }
    end_session(line, 0);
}
