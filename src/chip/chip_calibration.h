// What the run reads from the chip before the erase, and the helpers every chip step shares.
#pragma once

#include <cstdint>

struct ChipCalibration {
    std::uint16_t device_id;    // the word at 0x2006 AND 0x3FE0: the device number, no revision
    std::uint16_t osccal_word;  // the word at 0x3FF, whole: the factory RETLW of the oscillator
    std::uint16_t bandgap_bits; // the word at 0x2007 AND 0x3000, bits 12 and 13 in place
};

extern ChipCalibration chip_calibration;

// Ends a programming-mode cycle and opens a fresh one: off, 250 ms, programming mode,
// 250 ms. The chip starts at address 0 of program memory.
void restart_program_mode();

// A value did not read back as written: prints `message` (which holds two conversions, the
// value written first and the value read second), switches the programmer off and ends the
// run with status 1.
[[noreturn]] void fail_verify(const char* message, unsigned wrote, unsigned verified);

// The configuration word the run puts in the chip: bits 0 to 8 from the image, bits 12 and
// 13 the chip's own bandgap calibration, bits 9 to 11 and 14 to 15 clear.
std::uint16_t configuration_word();

// Begin Programming, the 20 ms the chip takes to write the loaded word or byte into the cell
// at the address, then the cell read back with `read_command`.
std::uint16_t program_and_read_back(std::uint8_t read_command);

// Begin Programming for the configuration word loaded at 0x2007, then reads it back and
// compares it with `cfg`; bits 9 to 11 read back as the chip pleases and are not compared.
void program_and_verify_configuration(std::uint16_t cfg);

// CP (bit 7) and CPD (bit 8) are active low.
constexpr std::uint16_t CONFIG_PROTECTION_BITS = 0x0180;
