// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/banners.h"

#include "os/console.h"

#ifndef VIZEZORO_COMPILER
#define VIZEZORO_COMPILER "an unknown compiler"
#endif
#ifndef VIZEZORO_VERSION
#define VIZEZORO_VERSION "unknown"
#endif
#ifndef VIZEZORO_BUILD_DATE
#define VIZEZORO_BUILD_DATE __DATE__
#endif

namespace {

void print_rule(int width)
{
    for (int i = 0; i < width; ++i) {
        console_print("=");
    }
    console_print("\r\n");
}

} // namespace

void print_start_banner()
{
    print_rule(70);
    console_print("PIC Vexal 12\r\n");
    console_print("Version " VIZEZORO_VERSION "\r\n");
    console_print("Released 30 December 2026\r\n\r\n");
    console_print("Usage: vizezoro.exe filename.hex\r\n");
    console_print("Where \"filename.hex\" is the assembler-generated file targeted\r\n");
    console_print("to the PIC12F629/PIC12F675.\r\n\r\n");
    console_print("Written by the vizezoro developers.\r\n");
    console_print("Questions and bug reports: see the README of the vizezoro project.\r\n\r\n");
    console_print("This software supports \"NOPPP\"-style PIC Programmers.\r\n\r\n");
    console_print("With thanks to the designers of the NOPPP programmer hardware and\r\n");
    console_print("to the authors of the earlier software for programming it.\r\n\r\n");
    console_print("Built with %s on %s.\r\n", VIZEZORO_COMPILER, VIZEZORO_BUILD_DATE);
    print_rule(70);
}

// "PIC Vexal 12" stands in columns 23 to 34; the author lines are indented to centre under it.
void print_title()
{
    print_rule(63);
    console_print("                       PIC Vexal 12\r\n");
    console_print("                       Version " VIZEZORO_VERSION "\r\n");
    console_print("                by the vizezoro developers\r\n");
    console_print("              contact: see the project README\r\n");
    print_rule(63);
}
