// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#pragma once

// Writes the saved OSCCAL word back to 0x3FF and verifies it; leaves the cycle open there.
void burn_osccal();
