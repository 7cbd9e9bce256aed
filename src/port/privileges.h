// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The extra rights of a program installed setuid root, or setgid to the port's group: needed
// only to be granted the port, and given up as soon as it is.
#pragma once

// Gives up the extra rights: group first, then user, to the real ids, and checks that they
// are gone. A process without extra rights is left alone. Ends the process with status 1 and
// a message when they cannot be given up.
void drop_extra_privileges();

// True while the process holds rights beyond its real user's and group's (an effective or
// saved id that is not the real one), and when the ids cannot be read.
bool holds_extra_privileges();
