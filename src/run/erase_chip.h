#pragma once

// Erases the chip and keeps its calibration, in the program run's own steps: programming
// mode, identification, the calibration read, the bulk erase, the OSCCAL write-back, then
// the configuration word of an erased chip with the saved bandgap bits, verified. Every
// step ends the run itself when it fails; the chip is left in programming mode.
void erase_chip();
