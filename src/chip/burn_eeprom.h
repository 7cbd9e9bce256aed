// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#pragma once

// Writes and verifies every data EEPROM byte that the file brought, at its own address, from
// address 0 up, in one cycle; across a gap the address moves on by Increment Address alone.
void burn_eeprom();
