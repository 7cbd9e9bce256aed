#include "run/program_chip.h"

#include "chip/bulk_erase.h"
#include "chip/burn_code_protection.h"
#include "chip/burn_eeprom.h"
#include "chip/burn_ids_and_config.h"
#include "chip/burn_osccal.h"
#include "chip/burn_program.h"
#include "chip/identify_chip.h"
#include "chip/read_calibration.h"
#include "image/memory_image.h"
#include "link/power.h"
#include "run/calibration_record.h"

void program_chip(const EraseContext& erase)
{
    enter_program_mode();
    identify_chip();
    // The factory calibration is read before the erase wipes it and is back in the chip
    // before anything of the image is written: the OSCCAL word first, then the bandgap bits
    // in the configuration word that follows the user IDs.
    read_calibration();
    check_calibration(erase);
    // The chip is found in the record again by the user IDs it is given now.
    std::uint16_t new_ids[4];
    for (std::size_t k = 0; k < 4; ++k) {
        new_ids[k] = image_userid_word(k) & 0x3FFFu; // the 14 bits a word holds
    }
    record_calibration(erase.operation, erase.file, new_ids);
    hold_endings_until_calibration_restored();
    bulk_erase();
    burn_osccal();
    burn_ids_and_config();
    calibration_restored();
    burn_program();
    burn_eeprom();
    burn_code_protection();
}
