// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "chip/configuration_bits.h"

#include "chip/chip_calibration.h"
#include "image/memory_image.h"

std::uint16_t configuration_word() { return configuration_word(image_config_word()); }

std::uint16_t configuration_word(std::uint16_t image_word)
{
    return std::uint16_t(((image_word & 0x0FFFu) | chip_calibration.bandgap_bits) &
                         CONFIG_WRITTEN_BITS);
}
