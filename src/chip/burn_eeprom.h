#pragma once

// Writes and verifies every data EEPROM byte of the image, from address 0 up, in one cycle.
void burn_eeprom();
