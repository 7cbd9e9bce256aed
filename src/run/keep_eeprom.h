// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// --keep-eeprom: firmware keeps its settings and counters in the data EEPROM, and the bulk
// erase that every program run needs wipes it. The program run then reads the chip's 128
// bytes before the erase, saves them in a file of the calibration record's folder (on the
// disk before the erase), and writes them back, verified, in place of the file's EEPROM data.
// Whatever ends the run after the erase, the bytes go back before the programmer goes off;
// where a cell refuses, the saved file gives them back later (--eeprom-from).
#pragma once

#include <cstddef>
#include <string>

// --eeprom-from: once the hex file of the run is loaded, loads the hex file at `path` through
// the same intake (a file of the EEPROM area alone, as --keep-eeprom saves it, needs no
// configuration word) and puts its data EEPROM in place of the run's file's. A file that the
// intake refuses, or one that brings no EEPROM byte, ends the run with a message and
// status 1, the chip untouched.
void take_eeprom_from(const std::string& path);
// How many EEPROM bytes the run's own file brought, which --eeprom-from put aside.
std::size_t eeprom_bytes_put_aside();

// Before the summary: chooses the file the bytes will be saved in. Without a state folder to
// hold it the run ends here, with a message and status 1, the chip untouched.
void choose_kept_eeprom_file();

// The file's path, for the summary and the messages, and its name in the record's folder,
// for the record's line; empty until chosen.
const std::string& kept_eeprom_path();
const std::string& kept_eeprom_name();
// The folder the files go to, for a loop whose every chip has its own ("" without one).
std::string kept_eeprom_folder();

// After the calibration read and its check, before the record and the erase: refuses a chip
// whose data memory is protected (CPD on: it reads as zeros, and zeros written back would
// lose it), with the programmer off, a message and status 1, nothing erased; otherwise reads
// the 128 bytes, puts them in the image in place of the file's, and saves them. A file that
// cannot be written ends the run there too, nothing erased.
void read_eeprom_to_keep();

// From the erase on: on every way out until eeprom_restored, the kept bytes are written back
// and verified before the programmer goes off (a leaving step).
void arm_kept_eeprom_write_back();

// The kept bytes are back and verified: the write-back is no longer owed, and the ending
// signals held since the erase are let go.
void eeprom_restored();

// How many of the kept bytes the chip holds, from byte 0 on (128: all of them), once the run
// wrote them or the way out wrote them back; -1 before either. Async-signal-safe.
int kept_eeprom_bytes_back();
