// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The operations and the options of the command line, as one table: a row for each
// operation (its option, the file it takes, its help, whether it erases, the function that
// runs it) and a row for each option (its names, its value, its help, the operations it goes
// with, how its value is taken). The parser, the usage lines, --help, the checks and the
// dispatch in main all read these rows; an operation or an option is added as one row.
#pragma once

#include "run/command_line.h"

#include <initializer_list>
#include <span>

// What an operation does with the file operands of the command line.
enum class FileUse {
    asked, // the program run: one file is the path; none, or several, and it is asked for
    one,   // exactly one, which --read=FILE or -rFILE may give attached
    none,  // no file at all
    made,  // exactly one, which it makes (and never writes over), attached or standing apart
};

struct OperationRow {
    Operation operation;
    FileUse file;
    char short_name; // 'r' for -r, or 0
    // What the operation erases, it guards the calibration of, and no chip of unknown type is
    // touched by it.
    bool erases;
    // It works on the chip: the port is opened before it runs. One that only writes a file
    // runs without a programmer.
    bool uses_port;
    const char* long_name; // "read" for --read; nullptr for the program run, which has none
    // Its usage line's options, where they are not those that go with it, each as its own
    // row's synopsis has it; nullptr: those.
    const char* usage;
    // The help's line: the form on the left ("-r, --read FILE.hex"), the text on the right;
    // a '\n' in the text continues it on a line of its own, indented to the text's column.
    const char* help_form;
    const char* help;
    // Runs the operation to its end: it leaves the process, with status 0 when it succeeded.
    void (*run)(const CommandLine& line);
};

// How an option's value comes.
enum class OptionValue { none, required };

struct OptionRow {
    OptionId id;
    OptionValue value;
    char short_name; // or 0
    // Beside the operations (--list-chips): listed in the help with them.
    bool listed_with_operations;
    // It changes what is written or how: the command printed after a failure, which finishes
    // the work, carries it as it was given.
    bool carried;
    // An option it cannot be given with (its own id when there is none); a pair is named on
    // one of its rows only, which refuses the two in either order.
    OptionId conflicts;
    // An option it needs beside it (its own id when there is none).
    OptionId requires_option;
    const char* long_name;
    // In the usage lines ("[--osccal VALUE]"); "" for one that another's form shows with it
    // ("[--repeat [--on-insert] ...]"); nullptr for an option that answers on its own and ends
    // the process (--help), which has a usage line of its own.
    const char* synopsis;
    const char* help_form;
    const char* help;
    // The operations it goes with, in the order the refusal names them; empty: with any.
    std::initializer_list<Operation> goes_with;
    // Takes the option's value (the empty text for an option without one) into `line`, or
    // refuses it with usage_error. An option that answers on its own ends the process here.
    void (*take)(const char* value, CommandLine& line);
};

std::span<const OperationRow> operation_rows();
std::span<const OptionRow> option_rows();

const OperationRow& operation_row(Operation operation);

// Whether `option` goes with `operation`.
bool option_goes_with(const OptionRow& option, Operation operation);
