// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#pragma once

// Writes and verifies the four user-ID words and the configuration word, in the cycle that
// burn_osccal left open. The configuration word goes in with code protection off; the last
// step, burn_code_protection, clears the protection bits once everything else is written.
void burn_ids_and_config();
