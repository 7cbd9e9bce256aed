// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The summary of the loaded image and the operator's go-ahead, before the chip is powered.
#pragma once

#include "image/chip_table.h"
#include "run/calibration/guard.h"
#include "run/command_line.h"

#include <array>
#include <cstdint>

// The configuration word of the run, once the file is loaded: with --config that word takes
// the file's place (print_summary then says so); without it, a file that brings none, or only
// one of its two bytes, is refused (status 1) before anything is asked. Called right after the
// file's intake, before another file is read.
void choose_configuration_word(const CommandLine& line, const char* path);

// The image's four counts, the CRC-32 and the checksum of what the run leaves in the chip (a
// production run's), then its configuration word decoded. With --keep-eeprom the EEPROM line says
// that the chip's own bytes are kept instead, and the CRC-32 leaves them out
// (CRC_WITHOUT_EEPROM_NOTE); with
// --eeprom-from the EEPROM line says whose bytes go in.
void print_summary(const CommandLine& line);

// What follows a CRC-32 taken without the data EEPROM, as --keep-eeprom has it: the
// summary's and the one --verify --keep-eeprom shows of the chip read alike.
inline constexpr const char* CRC_WITHOUT_EEPROM_NOTE = " without the data EEPROM (--keep-eeprom)";

// The oscillator and the six flag lines of a configuration word, the last followed by an
// empty line.
void print_configuration(std::uint16_t word);

// A chip's user IDs and its configuration word, in hexadecimal and decoded (--info, --dump);
// `with_settings`, also as the settings --config takes for it (--info).
void print_user_ids_and_configuration(const std::array<std::uint16_t, CHIP_USER_IDS>& user_ids,
                                      std::uint16_t config, bool with_settings = false);

// The program run's go-ahead: the summary (print_summary), the line on the file's own word at
// 0x3FF where it brings one, and "Proceed? (y/n)". Returns only after a "y" (or at once with
// --yes); any other answer, or standard input that ends, switches the programmer off and ends
// the process with status 1.
void show_summary_and_confirm(const CommandLine& line, const EraseContext& erase);
