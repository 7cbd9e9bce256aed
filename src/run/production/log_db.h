// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The production log in a PostgreSQL database (--log-db), which stations on several PCs
// write to at once: a row of the table vizezoro_log for each chip run, the fields of the log's
// JSON line and the station's host name, committed before the next chip. The table is made
// where it is missing.
//
// A row the database does not take (the server or the network gone during the loop) is not
// lost: it is in the --log file when there is one, else it is kept in a file of the state
// folder, which the next run with the database sends on before its first chip.
#pragma once

#include "run/production/production_log.h"

#include <optional>
#include <string>

// The connection without its password, as the console shows it.
std::string log_database_shown();

// Before anything is asked: connects, makes the table where it is missing and sends on the
// rows an earlier run kept. Ends the process with a message and status 1, no chip touched,
// when the database cannot be reached or the kept rows cannot be sent.
void open_log_database(const std::string& conninfo);

// The entry's row, committed. When the database does not take it, says so and where the
// entry is instead (`log`, the --log file it was written to, or the state folder's file), and
// returns false: the loop programs no further chip.
bool write_log_row(const LogEntry& entry, const std::optional<std::string>& log);
