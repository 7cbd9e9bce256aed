// The summary of the loaded image and the operator's go-ahead, before the chip is powered.
#pragma once

// Prints the image's counts and decodes its configuration word, asks "Proceed? (y/n)" and
// walks the operator through powering the programmer and inserting the chip. Returns only
// after a "y" and a key at each hardware prompt; any other answer, or standard input that
// ends, switches the programmer off and ends the process with status 1.
void show_summary_and_confirm();
