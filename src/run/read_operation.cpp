// --read: the whole chip into a hex file that the program run takes back.
#include "image/hex_writer.h"
#include "platform/console.h"
#include "platform/file_write.h"
#include "platform/process.h"
#include "run/chip_reading.h"
#include "run/operations.h"
#include "run/session.h"

#include <string>

void run_read(const CommandLine& line)
{
    const std::string& path = line.file;
    open_session();
    std::string error;
    // A path that cannot be written is told before the chip is powered, not after the read.
    if (!file_can_be_written(path, error)) {
        console_print("Cannot write %s: %s\r\n", path.c_str(), error.c_str());
        leave_process(1);
    }
    reach_chip(line, false);
    const std::string note = "is left out of " + path;
    const ChipContents chip = read_whole_chip(note.c_str());
    leave_chip();

    // Written only now that the read is complete; until the rename an earlier file at the
    // path keeps what it held.
    if (!write_file_atomically(path, format_hex_file(chip), error)) {
        console_print("Cannot write %s: %s\r\n", path.c_str(), error.c_str());
        leave_process(1);
    }
    const bool whole = chip.has_program && chip.has_eeprom;
    console_print(whole ? "Chip read into %s.\r\n"
                        : "Chip read into %s, but for its protected "
                          "memory.\r\n",
                  path.c_str());
    end_session(line, whole ? 0 : 1);
}
