#include "run/erase_chip.h"

#include "chip/bulk_erase.h"
#include "chip/burn_erased_configuration.h"
#include "chip/burn_osccal.h"
#include "chip/identify_chip.h"
#include "chip/read_calibration.h"
#include "link/power.h"

void erase_chip()
{
    enter_program_mode();
    identify_chip();
    // As in the program run: the calibration is read before the erase wipes it, and is back
    // in the chip, OSCCAL word and bandgap bits, before the erase counts as done.
    read_calibration();
    bulk_erase();
    burn_osccal();
    burn_erased_configuration();
}
