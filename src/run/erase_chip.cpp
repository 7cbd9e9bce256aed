#include "run/erase_chip.h"

#include "chip/bulk_erase.h"
#include "chip/burn_erased_configuration.h"
#include "chip/burn_osccal.h"
#include "chip/identify_chip.h"
#include "chip/read_calibration.h"
#include "chip/step_helpers.h"
#include "link/power.h"
#include "run/calibration_record.h"

void erase_chip(const EraseContext& erase)
{
    enter_program_mode();
    identify_chip();
    // As in the program run: the calibration is read before the erase wipes it, and is back
    // in the chip, OSCCAL word and bandgap bits, before the erase counts as done.
    read_calibration();
    check_calibration(erase);
    // The erase leaves every user ID erased.
    const std::uint16_t erased_ids[4] = {ERASED_WORD, ERASED_WORD, ERASED_WORD, ERASED_WORD};
    record_calibration(erase.operation, erase.file, erased_ids);
    hold_endings_until_calibration_restored();
    bulk_erase();
    burn_osccal();
    burn_erased_configuration();
    calibration_restored();
}
