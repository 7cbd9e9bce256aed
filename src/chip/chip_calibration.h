// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// What the run reads from the chip before the erase.
#pragma once

#include <cstdint>

struct ChipCalibration {
    // The word at 0x2006 AND DEVICE_ID_BITS: the device number, without the revision.
    std::uint16_t device_id;
    std::uint16_t osccal_word;  // the word written back at 0x3FF after the erase: the one read,
                                // unless the operator gives the chip's value
    std::uint16_t bandgap_bits; // the bits written back after the erase, bits 12 and 13 in
                                // place: the word at 0x2007 AND 0x3000, unless the operator
                                // gives the chip's bits

    // As read before the erase, whole: what tells whether the calibration read is the chip's,
    // and what the record of the chip keeps.
    std::uint16_t device_word; // the word at 0x2006, revision bits included
    std::uint16_t osccal_read; // the word at 0x3FF
    std::uint16_t config_word; // the word at 0x2007
    std::uint16_t user_ids[4]; // the words at 0x2000 to 0x2003

    // Which of the above the run has read so far: the device ID, the calibration.
    bool identified;
    bool calibration_read;
};

extern ChipCalibration chip_calibration;
