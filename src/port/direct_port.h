// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The port's registers reached directly with the x86 I/O instructions (in, out), after the
// kernel has opened them to the process with ioperm. Only the PC's first parallel port is
// reached this way, at its fixed I/O base.
#pragma once

#include "port/parallel_port.h"

#include <cstdint>

constexpr std::uint16_t DIRECT_PORT_BASE = 0x378;
// The span that ioperm opens: data, status, control and base + 3, where the high byte of a
// 16-bit control write lands.
constexpr unsigned long DIRECT_PORT_SPAN = 4;

// The I/O address of a register: the base plus its offset.
constexpr std::uint16_t direct_port_address(PortRegister reg)
{
    return std::uint16_t(DIRECT_PORT_BASE + static_cast<std::uint8_t>(reg));
}

// Asks the kernel for the register span; returns 0 or the errno of the refusal (ENOSYS where
// the machine has no such instructions).
int request_direct_access();

// Installs the direct backend once request_direct_access has succeeded, after giving up any
// extra rights: the I/O permission stays with the process.
void install_direct_port();

// Both steps, VIZEZORO_PORT=direct; ends the process with status 1 and a message that names
// the cause and the fix when the registers cannot be had.
void open_direct_port();
