#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright (C) 2026 the vizezoro developers
# The checks run in the guest (busybox sh, as root) against the real kernel: the GPIO backend
# on a gpio-sim chip, the ppdev and direct backends on QEMU's emulated parallel port. Each check
# prints "ok: NAME" or "FAILED: NAME" with what it saw; the last line says whether all passed.
#
# What gpio-sim can show: the request, its flags and order, the inversion, contention and the
# cleanup, every level driven (the kernel's GPIO trace). What it cannot: a chip answering, as
# a line reads only its pull, so no run gets past the identification. The same holds for the
# emulated parallel port, which has no programmer behind it.

passed=0
failed=0
check() {
    name=$1
    shift
    if out=$("$@" 2>&1); then
        echo "ok: $name"
        passed=$((passed + 1))
    else
        echo "FAILED: $name"
        echo "$out" | sed 's/^/    /'
        failed=$((failed + 1))
    fi
}
fail() {
    echo "$*"
    return 1
}
# Equal, or both shown.
same() {
    [ "$1" = "$2" ] || fail "expected: [$2]
got:      [$3$1]"
}

## The GPIO chip: eight lines, line 7 held by the kernel itself (a hog, as a driver would).
config=/sys/kernel/config/gpio-sim/bench
mkdir $config $config/bank0
echo 8 >$config/bank0/num_lines
echo bench >$config/bank0/label
mkdir $config/bank0/line7 $config/bank0/line7/hog
echo kernel-hog >$config/bank0/line7/hog/name
echo output-low >$config/bank0/line7/hog/direction
echo 1 >$config/live
CHIP=$(cat $config/bank0/chip_name)
DEVICE=/sys/devices/platform/$(cat $config/dev_name)
SYSFS=$DEVICE/$CHIP
# The global numbers in the trace are the chip's base plus the offset.
BASE=$(cat "$DEVICE"/gpio/gpiochip*/base)
TRACE=/sys/kernel/tracing
echo 1 >$TRACE/events/gpio/enable

# The header's wiring on lines 0 to 5: pins 1, 2, 14, 16, 17 on the outputs, 11 the input.
WIRING=1=0,2=1,14=2,16=3,17=4,11=5
# The board switched off, on lines 0 to 4: clock low, VDD off (high), data low, VPP off
# (high), direction send (low).
OFF="0=0 1=1 2=0 3=1 4=0"

pull() { echo "pull-$2" >$SYSFS/sim_gpio$1/pull; }
# run_gpio WIRING ARGS...: the program on the chip, as a command of its own that becomes the
# program (exec), so that a run in the background has the program's own pid for a signal.
cat >/bin/run_gpio <<END
#!/bin/sh
wiring=\$1
shift
VIZEZORO_PORT=gpio:$CHIP VIZEZORO_GPIO_LINES=\$wiring exec vizezoro "\$@"
END
chmod +x /bin/run_gpio

# What the program's processes did to the chip's lines since the last trace_clear, one event
# a line: "set OFFSET LEVEL" (the physical level), "out OFFSET", "in OFFSET", "get OFFSET
# LEVEL".
trace_clear() { echo >$TRACE/trace; }
events() {
    awk -v base="$BASE" '$1 ~ /^vizezoro-/ {
        for (i = 1; i <= NF; i++) {
            if ($i == "gpio_value:" && $(i + 1) - base >= 0 && $(i + 1) - base < 8)
                print $(i + 2), $(i + 1) - base, $(i + 3)
            if ($i == "gpio_direction:" && $(i + 1) - base >= 0 && $(i + 1) - base < 8)
                print $(i + 2), $(i + 1) - base
        }
    }' $TRACE/trace
}
# The last level driven on each of lines 0 to 4, "0=L 1=L ...".
last_levels() {
    events | awk '$1 == "set" { level[$2] = $3 }
        END { for (i = 0; i < 5; i++) printf "%s%d=%s", (i ? " " : ""), i, level[i] }'
}
# gpioinfo's line for an offset, blanks squeezed: 'line 0: unnamed "vizezoro" output
# active-high [used]'.
line_info() { gpioinfo "$CHIP" | tr -s ' \t' '  ' | sed 's/^ //' | grep "^line $1:"; }
# gpioinfo's lines for the six lines of the wiring, offsets 0 to 5.
all_line_info() { for offset in 0 1 2 3 4 5; do line_info $offset; done; }

# What all_line_info shows while a run holds the lines, the five outputs and then the input,
# given the active level of each in turn (high or low).
held_lines() {
    held_offset=0
    for active in "$@"; do
        direction=output
        [ $held_offset = 5 ] && direction=input
        echo "line $held_offset: unnamed \"vizezoro\" $direction active-$active [used]"
        held_offset=$((held_offset + 1))
    done
}

# A run that waits at its first key (the "Apply power" prompt), its lines held: HELD_PID.
# Its keys come from a pipe that stays open, empty, until the run is ended.
hold() {
    rm -f /tmp/keys
    mkfifo /tmp/keys
    "$@" </tmp/keys >/tmp/held.out 2>&1 &
    HELD_PID=$!
    exec 3>/tmp/keys
    i=0
    while ! grep -q 'Apply power' /tmp/held.out; do
        i=$((i + 1))
        [ $i -lt 200 ] || { exec 3>&-; return 1; }
        sleep 0.05
    done
}
unhold() {
    exec 3>&-
    ended "$HELD_PID"
}
# The process gone within 3 s (else killed, and false): a run that lingers holds its lines.
uptime_centis() { awk '{ printf "%d", $1 * 100 }' /proc/uptime; }
ended() {
    deadline=$(($(uptime_centis) + 300))
    while kill -0 "$1" 2>/dev/null; do
        if [ "$(uptime_centis)" -gt $deadline ]; then
            kill -KILL "$1"
            fail "process $1 still there 3 s on"
            return 1
        fi
        sleep 0.05
    done
    wait "$1"
    return 0
}
# Until the run has switched both supplies on (VPP is line 3, VDD line 1, both low for on).
until_powered() {
    i=0
    until events | grep -q '^set 3 0' && events | grep -q '^set 1 0'; do
        i=$((i + 1))
        [ $i -lt 400 ] || return 1
        sleep 0.01
    done
}

# Every line of the wiring given back: none used, none left active-low.
lines_free() {
    for offset in 0 1 2 3 4 5; do
        info=$(line_info $offset)
        case $info in
        *'[used]'* | *vizezoro* | *active-low*) fail "after the run: $info" || return 1 ;;
        esac
    done
}

## 1. The GPIO backend

# The request: by "vizezoro", the outputs requested one by one in the order of the request,
# each at its off level, then the input; no flag but the direction (no bias, no drive).
held_request() {
    trace_clear
    hold run_gpio "$WIRING" --info || fail "no prompt: $(cat /tmp/held.out)" || return 1
    info=$(all_line_info)
    request=$(events | head -n 11 | tr '\n' ,)
    levels=$(for offset in 0 1 2 3 4; do printf '%s ' "$(cat $SYSFS/sim_gpio$offset/value)"; done)
    kill -TERM "$HELD_PID"
    unhold || return 1
    same "$info" "$(held_lines high high high high high high)" &&
        same "$request" "set 0 0,out 0,set 1 1,out 1,set 2 0,out 2,set 3 1,out 3,set 4 0,out 4,in 5," &&
        same "$levels" "0 1 0 1 0 " "levels held at the prompt: "
}
check "the lines requested by vizezoro, the outputs one by one at the off levels, the input last" held_request

# Inverted lines: the kernel inverts (the trace shows the physical levels), and nothing is
# left active-low once the lines are given back.
inverted() {
    trace_clear
    hold run_gpio "1=!0,2=1,14=!2,16=3,17=!4,11=!5" --info || fail "no prompt" || return 1
    info=$(all_line_info)
    kill -TERM "$HELD_PID"
    unhold || return 1
    same "$info" "$(held_lines low high low high low low)" &&
        same "$(events | head -n 11 | tr '\n' ,)" \
            "set 0 1,out 0,set 1 1,out 1,set 2 1,out 2,set 3 1,out 3,set 4 1,out 4,in 5," &&
        same "$(last_levels)" "0=1 1=1 2=1 3=1 4=1" "last levels: " && lines_free
}
check "inverted lines inverted by the kernel, none left active-low after release" inverted

# Every way out gives the lines back, last driven at the off levels; a signal comes while
# the chip is powered. kill -9 leaves the lines where they were (the kernel frees them and
# drives nothing): they are given back all the same.
way_out() {
    way=$1
    trace_clear
    case $way in
    failure)
        # No chip answers on a pulled-up data line: the run stops at the identification.
        pull 5 up
        run_gpio "$WIRING" --info -y >/tmp/out 2>&1 && fail "status 0: $(cat /tmp/out)" && return 1
        pull 5 down
        ;;
    refusal)
        printf n | run_gpio "$WIRING" /checks/blink.hex >/tmp/out 2>&1 && return 1
        grep -q 'Proceed?' /tmp/out || fail "no question: $(cat /tmp/out)" || return 1
        ;;
    SIGINT | SIGTERM | SIGKILL)
        pull 5 up
        run_gpio "$WIRING" --info -y >/tmp/out 2>&1 &
        pid=$!
        powered=0
        until_powered && powered=1
        kill -${way#SIG} $pid
        ended $pid >/tmp/lingered
        gone=$?
        pull 5 down
        [ $powered -eq 1 ] || fail "the supplies never on: $(cat /tmp/out)" || return 1
        [ $gone -eq 0 ] || fail "$(cat /tmp/lingered)" || return 1
        ;;
    esac
    [ $way = SIGKILL ] || same "$(last_levels)" "$OFF" "last levels: " || return 1
    lines_free
}
for way in failure refusal SIGINT SIGTERM SIGKILL; do
    check "lines released at the off levels: $way" way_out $way
done

# The refusals as the user sees them.
no_such_chip() {
    run_gpio "$WIRING" --port gpio:gpiochip9 --info -y >/tmp/out 2>&1 && return 1
    same "$(cat /tmp/out)" "vizezoro: /dev/gpiochip9: no such GPIO chip. The GPIO chips here: /dev/$CHIP. Name one in VIZEZORO_PORT, for example gpio:$CHIP."
}
check "no such chip, the chips that are there named" no_such_chip

past_the_end() {
    trace_clear
    run_gpio "1=0,2=1,14=2,16=3,17=4,11=8" --info -y >/tmp/out 2>&1 && return 1
    same "$(cat /tmp/out)" "vizezoro: /dev/$CHIP: line 8 (pin 11) is past the chip's lines: it has 8 (0 to 7). Give pin 11 a line of this chip in VIZEZORO_GPIO_LINES, or name the chip that has the line in VIZEZORO_PORT." &&
        same "$(events)" "" "lines touched: "
}
check "a line past the chip's end refused, no line touched" past_the_end

busy_text() {
    echo "vizezoro: /dev/$CHIP: line $1 (pin $2) is in use by \"$3\". Stop the program that holds it, or turn off the interface or driver that claims it, or give pin $2 another line in VIZEZORO_GPIO_LINES."
}

# Held by another program: the kernel had already driven the lines before it, at their off
# levels, and freed them.
held_by_program() {
    gpioset --mode=signal "$CHIP" 3=1 &
    holder=$!
    i=0
    until line_info 3 | grep -q gpioset; do
        i=$((i + 1))
        [ $i -lt 200 ] || { kill "$holder"; fail "gpioset never took line 3"; return 1; }
        sleep 0.05
    done
    trace_clear
    run_gpio "$WIRING" --info -y >/tmp/out 2>&1
    status=$?
    kill "$holder"
    wait "$holder"
    [ $status -eq 1 ] || fail "status $status" || return 1
    same "$(cat /tmp/out)" "$(busy_text 3 16 gpioset)" &&
        same "$(events | tr '\n' ,)" "set 0 0,out 0,set 1 1,out 1,set 2 0,out 2," "driven: " &&
        lines_free
}
check "a line held by another program: the holder named, the lines before it at the off levels" held_by_program

# The input's line held by the kernel: all five outputs were driven, at the off levels, and
# the input was never touched, as it comes last.
held_by_kernel() {
    trace_clear
    run_gpio "1=0,2=1,14=2,16=3,17=4,11=7" --info -y >/tmp/out 2>&1 && return 1
    same "$(cat /tmp/out)" "$(busy_text 7 11 kernel-hog)" &&
        same "$(events | tr '\n' ,)" \
            "set 0 0,out 0,set 1 1,out 1,set 2 0,out 2,set 3 1,out 3,set 4 0,out 4," "driven: " &&
        lines_free
}
check "the input's line held by the kernel: the holder named, the outputs at the off levels" held_by_kernel

second_vizezoro() {
    hold run_gpio "$WIRING" --info || fail "no prompt" || return 1
    trace_clear
    run_gpio "$WIRING" --info -y >/tmp/out 2>&1
    status=$?
    second=$(events)
    still=$(line_info 5)
    kill -INT "$HELD_PID"
    unhold || return 1
    [ $status -eq 1 ] || fail "status $status" || return 1
    same "$(cat /tmp/out)" "$(busy_text 0 1 vizezoro)" && same "$second" "" "driven: " &&
        same "$still" 'line 5: unnamed "vizezoro" input active-high [used]' && lines_free
}
check "a second vizezoro on the same lines refused, the first keeps them" second_vizezoro

# The board check with pin 11 left to its pull: what the simulated board prints with the
# data line open (reads high) and shorted to ground (reads low).
board_check() {
    pull 5 "$1"
    run_gpio "$WIRING" --check-board -y >/tmp/out 2>/dev/null
    pull 5 down
    same "$(cat /tmp/out)" "$(cat /checks/board-$2.txt)"
}
check "--check-board with the data input pulled up" board_check up data-in-open
check "--check-board with the data input pulled down" board_check down data-in-stuck-low

# The ioctls a run makes, by name: "NAME COUNT,...".
ioctl_counts() {
    strace -o /tmp/calls -e trace=ioctl "$@" >/dev/null 2>&1
    sed -n 's/^ioctl([0-9]*, \([A-Z0-9_]*\).*/\1/p' /tmp/calls | sort | uniq -c |
        awk '{ printf "%s %s,", $2, $1 }'
}
# What an ioctl of a run takes, in microseconds (strace's wall clock, its own cost included).
ioctl_cost() {
    strace -c -w -e trace=ioctl "$@" 2>&1 >/dev/null | awk '$NF == "ioctl" { print $3 }'
}
# One ioctl a line change or read: the run on GPIO lines makes as many as the same run
# through ppdev makes register accesses (the data and control writes and the status reads;
# a clock's byte for base + 3 goes nowhere through ppdev). The data input pulled down reads
# as the emulated port's pin 11 does, so that both runs take the same road.
export VIZEZORO_PORT=gpio:$CHIP VIZEZORO_GPIO_LINES=$WIRING
gpio_info=$(ioctl_counts vizezoro --info -y)
gpio_board=$(ioctl_counts vizezoro --check-board -y)
gpio_cost=$(ioctl_cost vizezoro --info -y)
unset VIZEZORO_PORT VIZEZORO_GPIO_LINES
ppdev_info=$(ioctl_counts vizezoro --port /dev/parport0 --info -y)
echo "measured: --info -y (device ID 0000): GPIO: $gpio_info ppdev: $ppdev_info"
echo "measured: --check-board -y: GPIO: $gpio_board"
echo "measured: an ioctl of the GPIO backend: $gpio_cost us in this guest under strace"
one_ioctl_each() {
    count() { echo "$1" | tr , '\n' | awk -v names="$2" '
        BEGIN { split(names, n, " "); for (i in n) want[n[i]] = 1 }
        $1 in want { total += $2 } END { print total + 0 }'; }
    gpio=$(count "$gpio_info" "GPIO_V2_LINE_SET_VALUES_IOCTL GPIO_V2_LINE_GET_VALUES_IOCTL")
    ppdev=$(count "$ppdev_info" "PPWCONTROL PPWDATA PPRSTATUS")
    [ "$gpio" -gt 0 ] && same "$gpio" "$ppdev" "GPIO line ioctls against ppdev's register accesses: "
}
check "one ioctl for each line change or read, as many as the port's accesses" one_ioctl_each

## 2. The parallel-port backends on the emulated port at 0x378

# The port's data and control registers, as the hardware holds them: "DATA CONTROL", the
# control register's low four bits (the upper ones belong to the port).
registers() {
    dd if=/dev/port bs=1 skip=888 count=3 2>/dev/null | hexdump -v -e '3/1 "%02x "' |
        awk '{ printf "%s %x", $1, ("0x" $3) % 16 }'
}

ppdev_run() {
    strace -e trace=ioctl -o /tmp/strace vizezoro --port /dev/parport0 --info -y >/tmp/out 2>&1
    calls=$(sed 's/ioctl([0-9]*, //; s/, .*) *=/ =/; s/) *=/ =/' /tmp/strace | sort | uniq -c |
        awk '{ $1 = $1; print }' | tr '\n' ,)
    echo "calls: $calls"
    grep -q ' = -1' /tmp/strace && fail "a failed ioctl: $(grep ' = -1' /tmp/strace)" && return 1
    for call in PPEXCL PPCLAIM PPSETMODE PPWCONTROL PPWDATA PPRSTATUS PPRELEASE; do
        grep -q "$call" /tmp/strace || fail "no $call" || return 1
    done
    same "$(registers)" "01 f" "registers after the run: " &&
        same "$(cat /proc/sys/dev/parport/parport0/devices/active)" "none" "port held by: "
}
check "ppdev: opened, claimed exclusively, written, read and released through the driver" ppdev_run

ppdev_contention() {
    hold vizezoro --port /dev/parport0 --info || fail "no prompt: $(cat /tmp/held.out)" || return 1
    active=$(cat /proc/sys/dev/parport/parport0/devices/active)
    vizezoro --port /dev/parport0 --info -y >/tmp/out 2>&1
    status=$?
    kill -TERM "$HELD_PID"
    unhold || return 1
    echo "held by: $active; second run: $status $(cat /tmp/out)"
    [ "$active" = ppdev0 ] && [ $status -eq 1 ] &&
        same "$(cat /tmp/out)" "vizezoro: /dev/parport0: no parallel port answers behind this device node, or another program holds it for itself. Check that the port exists (ls /proc/sys/dev/parport/) and that no other program is using it."
}
check "ppdev: a second run refused while the first holds the port" ppdev_contention

# The printer driver registered on the port: the exclusive claim is refused while another
# driver is registered, and the run goes on with a plain claim, which lp cannot preempt.
# (A print job that holds the port cannot be shown: the emulated port takes a whole job at
# once, as no printer is behind it.)
lp_registered() {
    insmod /modules/lp.ko || return 1
    strace -e trace=ioctl,openat -o /tmp/strace vizezoro --port /dev/parport0 --info -y \
        >/tmp/out 2>&1
    echo "with lp: $(grep -E 'parport0|PPCLAIM|PPEXCL' /tmp/strace | tr '\n' ' ')"
    rmmod lp
    vizezoro --port /dev/parport0 --info -y >/tmp/alone.out 2>&1
    same "$(grep -c PPCLAIM /tmp/strace)" 2 "claims: " &&
        grep -q 'PPCLAIM, 0) *= -1 ENXIO' /tmp/strace &&
        same "$(cat /tmp/out)" "$(cat /tmp/alone.out)"
}
check "ppdev with lp registered on the port: a plain claim, the same run" lp_registered

direct_run() {
    vizezoro --port /dev/parport0 --info -y >/tmp/ppdev.out 2>&1
    dd if=/dev/zero of=/dev/port bs=1 seek=888 count=1 2>/dev/null
    strace -e trace=ioperm -o /tmp/strace vizezoro --port direct --info -y >/tmp/out 2>&1
    same "$(head -n 1 /tmp/strace)" "ioperm(0x378, 0x4, 1)                   = 0" &&
        same "$(registers)" "01 f" "registers after the run: " &&
        same "$(cat /tmp/out)" "$(cat /tmp/ppdev.out)" "output unlike ppdev's: "
}
check "direct: ioperm as root, the emulated port driven as through ppdev" direct_run

echo "kernel-test: $passed passed, $failed failed"
[ $failed -eq 0 ] && echo "kernel-test: every check passed"
