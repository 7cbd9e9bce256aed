#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# Copyright (C) 2026 the vizezoro developers
"""Chips per hour of the production loop on the simulated programmer in real time.

Runs BOARDS programs at once (--repeat --on-insert), each with a simulated socket of its own,
and plays the operator at each: a fresh chip goes in as soon as the program waits for one, and
comes out as soon as it asks, so the swap itself costs nothing. Prints the chips per hour, the
time a chip takes in the loop, the time one single run of the same file takes, and the
difference: the loop's own cost per chip (its looks at the socket, the chip's process).

Usage: bench/production_rate.py BINARY FILE.hex [--boards N] [--chips N] [--fast]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time


def put_in_socket(socket, line):
    with open(socket + ".next", "w") as f:
        f.write(line + "\n")
    os.rename(socket + ".next", socket)


def environment(folder, **extra):
    env = {"PATH": "/usr/bin:/bin", "VIZEZORO_PORT": "sim", "VIZEZORO_SIM_REALTIME": "1",
           "XDG_STATE_HOME": os.path.join(folder, "state")}
    env.update(extra)
    return env


def single_run(binary, hexfile, fast):
    with tempfile.TemporaryDirectory(prefix="vizezoro-rate-") as folder:
        args = [binary, "-y"] + (["--fast"] if fast else []) + [hexfile]
        start = time.monotonic()
        done = subprocess.run(args, env=environment(folder, VIZEZORO_SIM_MEMORY=os.path.join(
            folder, "chip.hex")), capture_output=True)
        if done.returncode != 0:
            sys.exit("a single run failed:\n" + done.stdout.decode(errors="replace"))
        return time.monotonic() - start


def board(binary, hexfile, fast, chips, folder, result):
    socket = os.path.join(folder, "socket")
    put_in_socket(socket, "none")
    args = [binary, "-y", "--repeat", "--on-insert", "--count", str(chips)] + \
        (["--fast"] if fast else []) + [hexfile]
    program = subprocess.Popen(args, env=environment(folder, VIZEZORO_SIM_SOCKET=socket),
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    inserted = 0
    line = b""
    start = time.monotonic()
    while True:
        byte = program.stdout.read(1)
        if not byte:
            break
        line += byte
        if not line.endswith(b"\n"):
            continue
        if line.startswith(b"Waiting for a chip...") and inserted < chips:
            inserted += 1
            put_in_socket(socket, "12F629 chip%d.hex" % inserted)
        elif line.startswith(b"Remove the chip."):
            put_in_socket(socket, "none")
        elif line.startswith(b"Chips:"):
            result["summary"] = line.decode().strip()
        line = b""
    result["status"] = program.wait()
    result["seconds"] = time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("hexfile")
    parser.add_argument("--boards", type=int, default=1)
    parser.add_argument("--chips", type=int, default=5)
    parser.add_argument("--fast", action="store_true")
    options = parser.parse_args()
    alone = single_run(options.binary, options.hexfile, options.fast)
    folders = [tempfile.TemporaryDirectory(prefix="vizezoro-rate-") for _ in range(options.boards)]
    results = [{} for _ in range(options.boards)]
    threads = [threading.Thread(target=board, args=(options.binary, options.hexfile, options.fast,
                                                    options.chips, f.name, r))
               for f, r in zip(folders, results)]
    start = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    wall = time.monotonic() - start
    for r in results:
        if r.get("status") != 0:
            sys.exit("a board did not end well: %s" % r)
    per_chip = max(r["seconds"] for r in results) / options.chips
    chips = options.boards * options.chips
    print("%d board%s, %d chips each, %s timing:" % (
        options.boards, "" if options.boards == 1 else "s", options.chips,
        "--fast" if options.fast else "standard"))
    print("  %.0f chips per hour; a chip every %.2f s on each board" % (chips * 3600 / wall,
                                                                      per_chip))
    print("  one single run: %.2f s; the loop's own cost per chip: %.2f s" % (alone,
                                                                              per_chip - alone))


if __name__ == "__main__":
    main()
