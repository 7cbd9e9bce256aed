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

// The chip's part of the program run, once the file is loaded and the operator has said yes:
// the hardware prompts (none with --yes), programming mode and the identification,
// program_chip, the programmer off, and "Programming Successful.". Every failure ends the run
// on its way.
void program_the_chip(const CommandLine& line, const EraseContext& erase);
