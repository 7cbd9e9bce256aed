// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The chip's serial programming protocol: 6-bit commands and 16-clock data frames, clocked
// one bit at a time on the programmer's lines, timed by pauses alone.
#pragma once

#include <cstdint>

constexpr std::uint8_t CMD_LOAD_CONFIG = 0;
constexpr std::uint8_t CMD_LOAD_PROGRAM_DATA = 2;
constexpr std::uint8_t CMD_LOAD_EEPROM_DATA = 3;
constexpr std::uint8_t CMD_READ_PROGRAM_DATA = 4;
constexpr std::uint8_t CMD_READ_EEPROM_DATA = 5;
constexpr std::uint8_t CMD_INCREMENT_ADDRESS = 6;
constexpr std::uint8_t CMD_BEGIN_PROGRAMMING = 8;
constexpr std::uint8_t CMD_BULK_ERASE_PROGRAM = 9;
constexpr std::uint8_t CMD_BULK_ERASE_DATA = 11;

void send_bit(std::uint8_t bit);
// One clock of a read frame; the data line's sample is asked for (sample_data_line) and
// taken by the caller.
void receive_bit();
void send_command(std::uint8_t code);
void send_data(std::uint16_t word);
std::uint16_t receive_data();
