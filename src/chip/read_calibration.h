// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#pragma once

// Saves the OSCCAL word (0x3FF) and the bandgap bits of the configuration word (0x2007)
// before the erase wipes them, and prints both. Keeps the whole configuration word and the
// four user IDs (read on the walk to it) as well, for the checks and the record of the chip.
void read_calibration();
