#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright (C) 2026 the vizezoro developers
# The layer check passes on the tree as it is, and fails on a copy of it in which a lower
# layer includes from a higher one, one plant at a time.
set -euo pipefail
source_dir=$1
check="$source_dir/scripts/check-layers"
"$check" "$source_dir" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
plant() { # file include
    rm -rf "$work/tree"
    mkdir -p "$work/tree"
    cp -r "$source_dir/src" "$work/tree/src"
    sed -i "1i #include \"$2\"" "$work/tree/$1"
    if "$check" "$work/tree" 2>"$work/err" >/dev/null; then
        echo "check-layers passed with $1 including $2" >&2
        exit 1
    fi
    grep -q "$1:1: includes \"$2\"" "$work/err" || {
        echo "check-layers did not name $1 including $2:" >&2
        cat "$work/err" >&2
        exit 1
    }
}
plant src/os/timing.cpp link/pauses.h
plant src/os/console.cpp port/port.h
plant src/port/port.cpp link/port_lines.h
plant src/link/power.cpp chip/step_helpers.h
plant src/image/memory_image.cpp port/port.h
plant src/chip/burn_program.cpp run/dialogue.h
plant src/image/memory_image.cpp chip/chip_calibration.h
plant src/os/console.cpp sim/simulator.h
plant src/port/gpio_port.cpp sim/simulator.h
plant src/chip/bulk_erase.cpp sim/simulator.h
plant src/sim/simulator.cpp link/port_lines.h
plant src/run/session.cpp run/operations/operations.h
plant src/run/calibration/guard.cpp run/operations/program_chip.h
echo "check-layers: passes on the tree, fails on each planted include"
