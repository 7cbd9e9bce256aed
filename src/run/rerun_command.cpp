// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/rerun_command.h"

#include "os/database.h"
#include "os/printable.h"
#include "run/operation_table.h"

#include <cstdio>

std::string rerun_command(Operation operation, const CommandLine* line, const std::string& file,
                          const RerunChanges& changes)
{
    const OperationRow& row = operation_row(operation);
    std::string text = "vizezoro";
    if (row.long_name != nullptr) {
        text += std::string(" --") + row.long_name;
    }
    for (const OptionRow& option : option_rows()) {
        if (!option.carried || !option_goes_with(option, operation)) {
            continue;
        }
        std::optional<std::string> value;
        if (line != nullptr) {
            value = line->given[std::size_t(option.id)];
        }
        switch (option.id) {
        case OptionId::osccal:
            if (changes.osccal) {
                char word[8];
                std::snprintf(word, sizeof word, "0x%04X", unsigned(*changes.osccal));
                value = word;
            }
            break;
        case OptionId::bandgap:
            if (changes.bandgap) {
                value = std::to_string(*changes.bandgap);
            }
            break;
        case OptionId::keep_eeprom:
            value = changes.eeprom_from ? std::nullopt : value;
            break;
        case OptionId::eeprom_from:
            value = changes.eeprom_from ? changes.eeprom_from : value;
            break;
        case OptionId::serial_db:
        case OptionId::log_db:
            // Never a password on the screen: the password file, a service file or
            // PGPASSWORD gives it to the command run again.
            if (value) {
                value = conninfo_shown(*value);
            }
            break;
        default:
            break;
        }
        if (!value) {
            continue;
        }
        text += std::string(" --") + option.long_name;
        if (option.value == OptionValue::required) {
            // Appended apart: GCC 12 takes `" " + a_temporary` for an overlapping copy
            // (-Wrestrict in an optimized build) where there is none.
            text += ' ';
            text += shell_word(*value);
        }
    }
    if (row.file != FileUse::none) {
        text += ' ';
        text += file.empty() ? std::string("FILE") : shell_word(file);
    }
    return text;
}
