#pragma once

// Reads the device ID at 0x2006 and names the chip; ends the run when no chip answers.
// Leaves the chip in a fresh programming-mode cycle at address 0.
void identify_chip();
