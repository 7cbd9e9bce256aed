// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The command that a message advises after a failure or a refusal: run as printed, it must
// give the chip what the operator's own command meant. So it carries every option that
// changes what is written or how (the rows of the option table marked `carried`), as they
// were given, and puts in what the chip lost on the way.
#pragma once

#include "run/command_line.h"

#include <cstdint>
#include <optional>
#include <string>

// What the command says in place of the options as given.
struct RerunChanges {
    // The OSCCAL word or the bandgap bits (0 to 3) to write: the chip's own, lost. The command
    // gives them as the options take them, "--osccal 0x3440", "--bandgap 1".
    std::optional<std::uint16_t> osccal;
    std::optional<unsigned> bandgap;
    // The chip's data EEPROM is no longer the operator's: the bytes saved before the erase
    // go back with --eeprom-from, in place of --keep-eeprom.
    std::optional<std::string> eeprom_from;
};

// "vizezoro [--erase] OPTIONS FILE": `operation` again (the file only for an operation that
// takes one; FILE where `file` is empty), with the carried options of `line` (none when it is
// nullptr) and `changes`, each value and the file quoted for the shell where it needs it.
std::string rerun_command(Operation operation, const CommandLine* line, const std::string& file,
                          const RerunChanges& changes = {});
