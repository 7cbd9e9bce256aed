#pragma once

// Writes and verifies every program word of the image, from address 0 up, in one cycle.
void burn_program();
