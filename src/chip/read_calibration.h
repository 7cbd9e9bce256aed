#pragma once

// Saves the OSCCAL word (0x3FF) and the bandgap bits of the configuration word (0x2007)
// before the erase wipes them, and prints both: the console is their only other record.
void read_calibration();
