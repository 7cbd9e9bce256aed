#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright (C) 2026 the vizezoro developers
# The bash completion as bash-completion loads it for a user (from the user's completions
# folder, on the first Tab after `vizezoro`), driven through COMP_WORDS and COMP_CWORD as
# readline splits the line: what it offers after each kind of word.
#
# The ports come from /dev: where a user and mount namespace can be had, the test runs in one
# with a /dev of its own that holds two GPIO chips and two ppdev devices; elsewhere the ones
# this machine has are expected.
# Usage: completion_test.sh SOURCE_DIR PROGRAM     (status 77: bash-completion is missing)
set -euo pipefail
source_dir=$1
program=$2
bash_completion=/usr/share/bash-completion/bash_completion
if [[ ! -f $bash_completion ]]; then
    echo "bash-completion is not installed (package bash-completion): skipped"
    exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The user's completions folder, as bash-completion looks it up.
mkdir -p "$scratch/user/completions" "$scratch/bin" "$scratch/work/sub"
cp "$source_dir/completion/vizezoro" "$scratch/user/completions/vizezoro"
# The program on the PATH, its chip list with one row more than the table has now: the names
# must come from --list-chips, not from a list in the completion.
cat >"$scratch/bin/vizezoro" <<EOF
#!/bin/sh
if [ "\$1" = --list-chips ]; then
    "$program" --list-chips && echo "PIC12F683  device ID 0460, 2048 program words, 256 EEPROM bytes, 8 pins"
else
    exec "$program" "\$@"
fi
EOF
chmod +x "$scratch/bin/vizezoro"
touch "$scratch/work/blink.hex" "$scratch/work/BACKUP.HEX" "$scratch/work/notes.txt"

# The expected ports of this machine, when /dev cannot be replaced.
machine_ports() {
    local device
    for device in /dev/gpiochip*; do [[ -e $device ]] && echo "gpio:${device#/dev/}"; done
    for device in /dev/parport*; do [[ -e $device ]] && echo "$device"; done
    return 0
}

# Runs the cases in a bash with bash-completion loaded; prints a line for each case that
# fails. $1: the extra ports this /dev holds, one a line.
run_cases() {
    local ports=$1
    cd "$scratch/work"
    PATH=$scratch/bin:$PATH BASH_COMPLETION_USER_DIR=$scratch/user PORTS=$ports \
        bash --norc --noprofile -c '
        set -u
        source "$1"
        failures=0
        # The loader that bash-completion installs for a command without a completion yet.
        __load_completion vizezoro || { echo "bash-completion does not find the completion"; exit 1; }
        loaded=$(complete -p vizezoro)
        [[ $loaded == "complete -F _vizezoro vizezoro" ]] || { echo "complete -p: $loaded"; exit 1; }
        function=${loaded#complete -F }
        function=${function%% *}

        # The words of a line as readline gives them: split at blanks, and "=" and ":" words
        # of their own (both are in COMP_WORDBREAKS).
        offered() {
            local line=$1 word
            COMP_WORDS=()
            for word in $line; do
                while [[ $word =~ ^([^=:]*)([=:])(.*)$ ]]; do
                    [[ -n ${BASH_REMATCH[1]} ]] && COMP_WORDS+=("${BASH_REMATCH[1]}")
                    COMP_WORDS+=("${BASH_REMATCH[2]}")
                    word=${BASH_REMATCH[3]}
                done
                [[ -n $word ]] && COMP_WORDS+=("$word")
            done
            [[ $line == *" " || $line == *[=:] ]] && COMP_WORDS+=("")
            COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            COMP_LINE=$line
            COMP_POINT=${#line}
            COMPREPLY=()
            "$function" vizezoro "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
            printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort
        }
        expect() { # line, then the words expected one a line
            local got
            got=$(offered "$1")
            if [[ $got != "$2" ]]; then
                echo "after \"$1\": offered [${got//$'\''\n'\''/ }], expected [${2//$'\''\n'\''/ }]"
                failures=$((failures + 1))
            fi
        }
        lines() { printf "%s\n" "$@" | grep -v "^$" | LC_ALL=C sort; }
        ports=$(lines direct ftdi: ftdi:sim gpio:sim ppdev:sim sim $PORTS)
        gpio_chips=$(lines sim $(grep "^gpio:" <<<"$PORTS" | sed "s/^gpio://"))
        parports=$(grep "^/dev/parport" <<<"$PORTS" || true)
        hex=$(lines BACKUP.HEX blink.hex sub)

        # The options, from --help: each long one, the newest among them.
        all=$(offered "vizezoro --")
        for option in $(vizezoro --help | grep -o -E "^ +(-[a-zA-Z], )?--[a-z-]+" | grep -o -E "\-\-[a-z-]+"); do
            grep -q -x -- "$option" <<<"$all" || { echo "--$option is not offered"; failures=$((failures + 1)); }
        done
        expect "vizezoro --kee" "--keep-eeprom"
        expect "vizezoro --eeprom" "--eeprom-from"

        # Chip names, from --list-chips (its row for the PIC12F683 comes from the PATH).
        expect "vizezoro -p " "$(lines 12F629 12F675 12F683 16F630 16F676)"
        expect "vizezoro --chip 12F6" "$(lines 12F629 12F675 12F683)"
        expect "vizezoro --chip pic16" "$(lines PIC16F630 PIC16F676)"
        expect "vizezoro --chip=16f67" "16F676"

        # Ports: the simulated ones, direct, the GPIO chips and the ppdev devices.
        expect "vizezoro -P " "$ports"
        expect "vizezoro --port " "$ports"
        expect "vizezoro --port=" "$ports"
        expect "vizezoro --port gpio:" "$gpio_chips"
        expect "vizezoro --port=gpio:s" "sim"
        expect "vizezoro --port /dev/par" "$parports"

        # The options that take a number: their forms, or nothing, never a file.
        expect "vizezoro --bandgap " "$(lines 0 1 2 3)"
        expect "vizezoro --config 0x" ""
        # The configuration names, for the chip --chip names or for any of them.
        expect "vizezoro --config _CP" "$(lines _CP _CP_OFF _CP_ON _CPD _CPD_OFF _CPD_ON)"
        expect "vizezoro --chip 12F629 --config _cp" "$(lines _CP_OFF _CP_ON _CPD_OFF _CPD_ON)"
        expect "vizezoro --config _FOSC_E" "$(lines _FOSC_EC _FOSC_EXTRCCLK _FOSC_EXTRCIO)"
        expect "vizezoro --config _CP_OFF&_WDT_O" "$(lines _CP_OFF\&_WDT_OFF _CP_OFF\&_WDT_ON)"
        expect "vizezoro --osccal " "$(lines 0x34 file)"
        expect "vizezoro --osccal f" "file"
        # Where a serial number goes: its three forms; the address after the colon is left to type.
        expect "vizezoro --serial-at " "$(lines eeprom: ids retlw:)"
        expect "vizezoro --serial-at=r" "retlw:"
        expect "vizezoro --serial-at eeprom:0x" ""

        # Hex files (and folders, to go on into) for the file operand and the file options.
        expect "vizezoro " "$hex"
        expect "vizezoro -y --chip 12F675 " "$hex"
        expect "vizezoro --read " "$hex"
        expect "vizezoro -r " "$hex"
        expect "vizezoro --verify bl" "blink.hex"
        expect "vizezoro --eeprom-from " "$hex"
        expect "vizezoro --eeprom-from=B" "BACKUP.HEX"
        # Serial files: any file, a series file or one of records.
        expect "vizezoro --serial-file n" "notes.txt"
        expect "vizezoro --make-serial-file " "$(lines BACKUP.HEX blink.hex notes.txt sub)"
        exit $((failures > 0))
    ' _ "$bash_completion"
}

# A /dev of its own: a tmpfs with the GPIO chips and ppdev devices of the cases, and the
# machine's /dev/null bound into it for the scripts that write there.
if unshare --user --map-root-user --mount true 2>/dev/null; then
    export -f run_cases
    export scratch bash_completion
    unshare --user --map-root-user --mount bash -c '
        set -euo pipefail
        mkdir "$scratch/null-mount"
        touch "$scratch/null-mount/null"
        mount --bind /dev/null "$scratch/null-mount/null"
        mount -t tmpfs tmpfs /dev
        touch /dev/null /dev/gpiochip0 /dev/gpiochip4 /dev/parport0 /dev/parport1
        # bash reads a process substitution through /dev/fd.
        ln -s /proc/self/fd /dev/fd
        mount --bind "$scratch/null-mount/null" /dev/null
        run_cases "$(printf "%s\n" gpio:gpiochip0 gpio:gpiochip4 /dev/parport0 /dev/parport1)"
    '
else
    echo "no user and mount namespace here: the ports checked against this machine's /dev"
    run_cases "$(machine_ports)"
fi
echo "completion: every case offers what it should"
