#pragma once

// Writes and verifies the configuration word of an erased chip (bits 0 to 8 all ones, code
// and data protection off) with the saved bandgap bits, in the cycle that burn_osccal left
// open. The user IDs are passed over: the erase left them all ones.
void burn_erased_configuration();
