#pragma once

#include <cstdint>

// Reads the device ID at 0x2006 and names the chip; ends the run when no chip answers.
// Leaves the chip in a fresh programming-mode cycle at address 0 and gives the word read
// at 0x2006, revision bits included.
std::uint16_t identify_chip();
