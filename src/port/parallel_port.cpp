// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "port/parallel_port.h"

void ParallelPortBackend::change(const LineChange& change)
{
    switch (change.line) {
    case BoardLine::clock:
        write_word(PortRegister::control, control_register(change.levels));
        return;
    case BoardLine::vdd:
        write_byte(PortRegister::data, data_register(change.levels));
        return;
    case BoardLine::data_out:
    case BoardLine::direction:
    case BoardLine::vpp:
        break;
    }
    write_byte(PortRegister::control, control_register(change.levels));
}

bool ParallelPortBackend::sample_now() { return pin_11_of(read_byte(PortRegister::status)); }
