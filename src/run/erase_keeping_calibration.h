#pragma once

#include "run/calibration_guard.h"

#include <cstdint>

// What the program run and --erase share: programming mode, the identification, the
// calibration read and its check, the record of the chip (with `new_ids`, the user IDs the
// operation leaves in it), the bulk erase and the OSCCAL write-back, then
// `restore_configuration`, which writes and verifies the configuration word with the saved
// bandgap bits in the cycle the write-back left open. Ending signals wait from the erase until
// that is done (with --keep-eeprom, until eeprom_restored). With --keep-eeprom the chip's data
// EEPROM is read before the record and the erase (read_eeprom_to_keep). Every step ends the run
// itself when it fails; the chip is left in programming mode.
void erase_keeping_calibration(const EraseContext& erase, const std::uint16_t (&new_ids)[4],
                               void (*restore_configuration)());

// --erase: the above with the configuration word of an erased chip, verified; every user ID
// is left erased.
void erase_chip(const EraseContext& erase);
