// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#pragma once

// When the image's configuration word asks for code or data protection, clears CP and CPD
// in the chip now that program memory and the EEPROM are written and verified. Works in the
// cycle that burn_eeprom left open; sends and prints nothing when nothing is to be protected.
void burn_code_protection();

// Whether burn_code_protection has protection bits to clear.
bool code_protection_to_burn();
