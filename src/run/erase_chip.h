#pragma once

#include "run/calibration_guard.h"

// Erases the chip and keeps its calibration, in the program run's own steps: programming
// mode, identification, the calibration read and its check, the record, the bulk erase, the
// OSCCAL write-back, then the configuration word of an erased chip with the saved bandgap
// bits, verified; ending signals wait from the erase until the calibration is back. Every
// step ends the run itself when it fails; the chip is left in programming mode.
void erase_chip(const EraseContext& erase);
