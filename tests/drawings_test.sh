#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright (C) 2026 the vizezoro developers
# The board's drawings against the manual: every pin of the programmer connector that the
# manual lists is drawn on the board and on the plug, every pair of the Raspberry Pi wiring
# that the manual gives is drawn on one row of the header (the GPIO line beside the board pin
# it goes to), the README shows each drawing, and each drawing is an SVG that renders (where
# rsvg-convert is installed).
# Usage: drawings_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
manual=$source_dir/doc/vizezoro.1
board=$source_dir/doc/board.svg
plug=$source_dir/doc/db25.svg
header=$source_dir/doc/raspberry-pi.svg
module=$source_dir/doc/ft232r.svg
failures=0
problem() {
    echo "drawings: $*"
    failures=$((failures + 1))
}

# The connector's pins, as the manual's table names them: ".B pin 1", ".B pins 18\-25".
pins=$(sed -n '/^\.SS The programmer connector/,/^\.SS /p' "$manual" |
    sed -n 's/^\.B pins\{0,1\} \(.*\)$/\1/p' | sed 's/\\-/-/g')
(($(wc -w <<<"$pins") == 7)) || problem "the manual's connector table gives pins: $pins"
for pin in $pins; do
    grep -q ">pin $pin<" "$board" || problem "board.svg does not show connector pin $pin"
    grep -q ">$pin: " "$plug" || problem "db25.svg does not name pin $pin"
done

# The wiring to a Raspberry Pi, as the manual gives it: pin=line pairs.
wiring=$(grep -o -E '^\.BR [0-9]+=[0-9]+(,[0-9]+=[0-9]+)+ ,$' "$manual" | head -1 |
    sed -E 's/^\.BR ([^ ]*) ,$/\1/')
[[ -n $wiring ]] || problem "no Raspberry Pi wiring found in the manual"
# The y of the first text element that matches $1.
row_of() { grep -E -- "$1" "$header" | grep -o -E ' y="[0-9.]+"' | head -1 || true; }
IFS=, read -ra pairs <<<"$wiring"
for pair in "${pairs[@]}"; do
    pin=${pair%=*} line=${pair#*=}
    # A header pin's label: "GPIO 17  11" on the left, "16  GPIO 23" on the right.
    at_line=$(row_of ">GPIO $line  [0-9]+<|>[0-9]+  GPIO $line<")
    at_pin=$(row_of "board pin $pin:")
    if [[ -z $at_line || -z $at_pin ]]; then
        problem "raspberry-pi.svg does not show GPIO $line and board pin $pin"
    elif [[ $at_line != "$at_pin" ]]; then
        problem "raspberry-pi.svg shows board pin $pin on another row than GPIO $line"
    fi
done

# The wiring to an FT232R module, as the manual gives it: pin=Dn pairs, each drawn as the
# adapter bit beside the board pin it goes to.
ftdi_wiring=$(grep -o -E '^\.BR [0-9]+=D[0-7](,[0-9]+=D[0-7])+ ,$' "$manual" | head -1 |
    sed -E 's/^\.BR ([^ ]*) ,$/\1/')
[[ -n $ftdi_wiring ]] || problem "no FTDI wiring found in the manual"
IFS=, read -ra ftdi_pairs <<<"$ftdi_wiring"
for pair in "${ftdi_pairs[@]}"; do
    pin=${pair%=*} bit=${pair#*=}
    grep -q -E ">$bit [^ ]+ board pin $pin: " "$module" ||
        problem "ft232r.svg does not show adapter pin $bit wired to board pin $pin"
done

for drawing in "$board" "$plug" "$header" "$module"; do
    name=doc/$(basename "$drawing")
    grep -q "($name)" "$source_dir/README.md" || problem "the README does not show $name"
    grep -q "$(basename "$drawing" | sed 's/-/\\\\-/g')" "$manual" ||
        problem "the manual does not name $(basename "$drawing")"
    if command -v rsvg-convert >/dev/null 2>&1; then
        rsvg-convert "$drawing" >/dev/null 2>&1 || problem "$name does not render"
    fi
done

((failures == 0)) || exit 1
echo "drawings: every pin of the manual's connector table, Raspberry Pi wiring and FTDI wiring is drawn"
