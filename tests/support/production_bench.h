// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// What the production tests share: chips of their own, the simulated socket as an operator
// uses it, the serial number a chip holds, the log's lines and the processes a run starts.
#pragma once

#include "support/chip_memory.h"
#include "support/run_program.h"
#include "support/running_program.h"

#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// A chip of its own: its calibration (OSCCAL 0x34kk, bandgap bits `bandgap`) and an old
// program.
std::string own_chip(unsigned k, unsigned bandgap);

// The socket's file, rewritten whole as the simulator wants it.
void put_in_socket(const std::string& socket, const std::string& line);

// The environment of a board whose socket is the file `socket`, keeping its state in `dir`.
std::map<std::string, std::string> board_env(const TempDir& dir, const std::string& socket);

// An operator at a board run with --on-insert: for each k from 1 to `chips`, the memory file
// `name(k)` in `dir` gets `memory(k)`; the chip goes in when the program asks for one and
// comes out when it asks for that. Stops at the first prompt that does not come, and leaves
// the ending of the run to the caller.
void insert_chips_in_turn(RunningProgram& board, const TempDir& dir, const std::string& socket,
                          int chips, const std::function<std::string(int)>& name,
                          const std::function<std::string(int)>& memory);

// The serial number that user IDs of one hexadecimal digit each make, the most significant
// digit in the first.
unsigned serial_in_ids(const ChipMemory& chip);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

// The fields of one line of the log, a flat JSON object: each value as it stands, strings
// without their quotes (and escapes undone). Fails the current test when the line is not one
// whole object.
std::map<std::string, std::string> json_fields(const std::string& line);
// Each line of the log at `path`, as json_fields reads it.
std::vector<std::map<std::string, std::string>> log_lines(const std::string& path);

// The processes a program runs its chips in, each a child of it, listed.
std::vector<pid_t> children_of(pid_t program);
// The process a program runs a chip in, where it has one: its first child, or -1.
pid_t chip_process_of(pid_t program);
// Waits, up to ten seconds, for `process` to end.
void wait_until_gone(pid_t process);

// `boards` boards at once, each run to its end by `run_board(b)` in a thread of its own, as
// its operator runs it: what each run gave, board by board.
std::vector<ProgramResult> run_boards_at_once(int boards,
                                              const std::function<ProgramResult(int)>& run_board);
