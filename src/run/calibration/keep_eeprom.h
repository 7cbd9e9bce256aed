// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// --keep-eeprom: firmware keeps its settings and counters in the data EEPROM, and the bulk
// erase that every program run needs wipes it. The program run then reads the chip's 128
// bytes before the erase and writes them back, verified, in place of the file's EEPROM data.
#pragma once

// After the calibration read and its check, before the record and the erase: refuses a chip
// whose data memory is protected (CPD on: it reads as zeros, and zeros written back would
// lose it), with the programmer off, a message and status 1, nothing erased; otherwise reads
// the 128 bytes and puts them in the image in place of the file's.
void read_eeprom_to_keep();

// The kept bytes are back and verified: the ending signals held since the erase are let go.
void eeprom_restored();
