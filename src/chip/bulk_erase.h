// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#pragma once

// Erases program memory, the configuration word, the user IDs and the data EEPROM; leaves
// the chip in a fresh programming-mode cycle at address 0.
void bulk_erase();
