// What the run reads from the chip before the erase.
#pragma once

#include <cstdint>

struct ChipCalibration {
    std::uint16_t device_id;    // the word at 0x2006 AND 0x3FE0: the device number, no revision
    std::uint16_t osccal_word;  // the word at 0x3FF, whole: the factory RETLW of the oscillator
    std::uint16_t bandgap_bits; // the word at 0x2007 AND 0x3000, bits 12 and 13 in place
};

extern ChipCalibration chip_calibration;
