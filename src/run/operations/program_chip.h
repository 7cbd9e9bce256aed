// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#pragma once

#include "run/calibration/guard.h"

// Programs the chip the confirmed image is for, step after step in the one fixed order:
// programming mode, identification, the calibration read and its check, the record of the
// chip, the erase, the calibration write-back, user IDs and configuration, program memory,
// data EEPROM, and code protection last. Every step ends the run itself when it fails; the
// chip is left in programming mode.
void program_chip(const EraseContext& erase);
