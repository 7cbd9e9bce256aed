#include "run/erase_keeping_calibration.h"

#include "chip/bulk_erase.h"
#include "chip/burn_erased_configuration.h"
#include "chip/burn_osccal.h"
#include "chip/identify_chip.h"
#include "chip/read_calibration.h"
#include "chip/step_helpers.h"
#include "link/power.h"
#include "run/calibration_record.h"
#include "run/keep_eeprom.h"

void erase_keeping_calibration(const EraseContext& erase, const std::uint16_t (&new_ids)[4],
                               void (*restore_configuration)())
{
    enter_program_mode();
    identify_chip();
    // The factory calibration is read before the erase wipes it and is back in the chip,
    // OSCCAL word and bandgap bits, before anything else is written.
    read_calibration();
    check_calibration(erase);
    if (erase.keep_eeprom) {
        read_eeprom_to_keep();
    }
    record_calibration(erase.operation, erase.file, new_ids, erase.keep_eeprom);
    hold_endings_until_calibration_restored();
    bulk_erase();
    burn_osccal();
    restore_configuration();
    // A kept EEPROM holds the endings on until it is back too (eeprom_restored).
    if (!erase.keep_eeprom) {
        calibration_restored();
    }
}

void erase_chip(const EraseContext& erase)
{
    const std::uint16_t erased_ids[4] = {ERASED_WORD, ERASED_WORD, ERASED_WORD, ERASED_WORD};
    erase_keeping_calibration(erase, erased_ids, burn_erased_configuration);
}
