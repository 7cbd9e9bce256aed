// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The whole chip read as far as its protection lets it be, for --read and --blank-check.
#pragma once

#include "image/chip_contents.h"

// Reads the user IDs and the configuration word, then program memory (all 1024 words) and
// the data EEPROM (all 128 bytes). An area that the configuration word shows protected
// reads as zeros: it is not read, its `has_` flag is cleared, and one line says so, ending
// in `protected_note` (for example "is left out of the file").
ChipContents read_whole_chip(const char* protected_note);
