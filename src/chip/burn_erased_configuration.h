// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#pragma once

// Writes and verifies the configuration word of an erased chip (bits 0 to 8 all ones, code
// and data protection off) with the saved bandgap bits, in the cycle that burn_osccal left
// open. The user IDs are passed over: the erase left them all ones.
void burn_erased_configuration();

// The same word in a cycle of its own, silently, on the way out of a run that stopped after
// the erase and before its configuration word was verified: bits 0 to 8 as the erased chip
// has them, the saved bandgap bits. True when it verified. Leaves the programmer off.
// Async-signal-safe as the port is: it runs in the leaving steps.
bool write_back_erased_configuration();
