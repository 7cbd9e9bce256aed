// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/operations/production.h"

#include "chip/identify_chip.h"
#include "chip/step_helpers.h"
#include "image/checksum.h"
#include "image/chip_table.h"
#include "image/memory_image.h"
#include "link/pauses.h"
#include "link/power.h"
#include "os/child_process.h"
#include "os/clock.h"
#include "os/console.h"
#include "os/printable.h"
#include "os/process.h"
#include "os/scheduling.h"
#include "os/state_file.h"
#include "run/calibration/guard.h"
#include "run/dialogue.h"
#include "run/keep_eeprom.h"
#include "run/operations/program_chip.h"
#include "run/port_choice.h"
#include "run/production/chip_report.h"
#include "run/production/log_db.h"
#include "run/production/production_log.h"
#include "run/production/serial_numbers.h"
#include "run/rerun_command.h"
#include "run/session.h"
#include "run/summary.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// How often the socket is looked at while a chip is awaited or its removal.
constexpr double POLL_SECONDS = 0.5;
// A look takes two short power cycles and a walk to 0x3FF: a programmer that has not answered
// in this long is not going to.
constexpr double LOOK_TIME_LIMIT = 30;

enum class Result { passed, failed, aborted, refused };

const char* result_name(Result result)
{
    switch (result) {
    case Result::passed:
        return "passed";
    case Result::failed:
        return "failed";
    case Result::aborted:
        return "aborted";
    case Result::refused:
        break;
    }
    return "refused";
}

// What the loop knows of a chip once its run is over.
struct ChipRun {
    Result result = Result::refused;
    ChipReport report;
    std::string message; // the run's last line, for a chip that did not pass
    int status = 1;      // the single run's exit status
    double seconds = 0;
};

// The command line of each chip's run: no key is awaited there, the loop awaits them.
CommandLine chip_line;
EraseContext chip_erase;
const char* file_path = nullptr;

// In the chip's process, right before its record and the erase: its serial number, and what it
// is to get, its own EEPROM kept or its number in, as the log gives it.
void before_the_erase()
{
    report_calibration(chip_calibration.osccal_word, bandgap_value(chip_calibration.bandgap_bits));
    if (chip_line.serial) {
        const std::uint64_t number = take_serial_number();
        report_serial_number(number);
        console_print("Serial number %s, from %s.\r\n", serial_text(number).c_str(),
                      serial_source().c_str());
    }
    report_erase(image_crc32(), image_checksum());
}

// The whole run of one chip, in its own process, which it ends.
[[noreturn]] void program_one_chip(int report_fd)
{
    start_chip_report(report_fd);
    open_port_in_chip_process();
    if (port_opened_in_chip_process()) {
        // Registered after the simulated programmer's own: it switches off before the
        // simulator saves the chip and says how it was left.
        switch_off_on_every_way_out();
        hold_real_time_priority();
    }
    if (chip_line.keep_eeprom) {
        choose_kept_eeprom_file();
    }
    chip_erase = erase_context(chip_line, file_path);
    chip_erase.refuse_erased_calibration = true;
    chip_erase.before_erase = before_the_erase;
    program_the_chip(chip_line, chip_erase);
    leave_process(0);
}

// How long a chip's run may take before it is taken for hung (a backend that no longer
// answers, an adapter pulled out): four times every pause its steps take for this file, on the
// timing in use, and never under half a minute, for the port's own time and a serial file
// another board holds a moment.
double chip_time_limit()
{
    const Timing& t = timing_in_use();
    const double words = double(image_program_words_brought());
    const double bytes = double(image_eeprom_bytes_brought()) + 2 * CHIP_EEPROM_BYTES;
    // Three walks to 0x3FF, a command and a frame or two for each cell, the configuration
    // space's looks; the writes; the erase; the power cycles of every step.
    const double frames = 3 * 1023 + 4 * (words + bytes) + 200;
    const double ns = frames * double(t.after_frame) + (words + 16) * double(t.flash_write) +
                      bytes * double(t.eeprom_write) + 2 * double(t.bulk_erase) +
                      16 * double(t.cycle_off + t.cycle_settle + t.supplies_off);
    constexpr double FLOOR_SECONDS = 30;
    return std::max(FLOOR_SECONDS, 4 * ns / 1e9);
}

ChipRun run_one_chip()
{
    ChipRun run;
    const double start = monotonic_seconds();
    const double limit = chip_time_limit();
    const ChildEnding ending = run_in_child(program_one_chip, limit);
    run.seconds = seconds_since(start);
    run.report = parse_chip_report(ending.report);
    if (!ending.started) {
        run.message = "the chip's process cannot be started: " + ending.failure;
        return run;
    }
    run.status = ending.signal != 0 ? 128 + ending.signal : ending.status;
    if (ending.status == 0) {
        run.result = Result::passed;
        return run;
    }
    run.result = ending.signal != 0 || run.report.by_signal ? Result::aborted
                 : run.report.erased || run.report.swapped  ? Result::failed
                                                            : Result::refused;
    run.message = ending.signal != 0
                      ? "the chip's run was ended by signal " + std::to_string(ending.signal)
                  : !run.report.message.empty()
                      ? run.report.message
                      : "the chip's run ended with status " + std::to_string(ending.status);
    if (ending.timed_out) {
        run.result = Result::aborted;
        char text[96];
        std::snprintf(text, sizeof text,
                      "the chip's run took longer than its limit of %.0f s and was ended", limit);
        run.message = text + std::string(ending.signal != 0 ? "" : ": " + run.message);
    }
    // A run killed outright had no way out of its own to restore the chip: the calibration it
    // reported before the erase, and the command that writes it, are the chip's only record.
    if (ending.signal != 0 && run.report.erased && run.report.osccal && run.report.bandgap) {
        RerunChanges changes;
        changes.osccal = run.report.osccal;
        changes.bandgap = run.report.bandgap;
        char calibration[48];
        std::snprintf(calibration, sizeof calibration, "OSCCAL 0x%04X, bandgap %u",
                      unsigned(*run.report.osccal), *run.report.bandgap);
        run.message += std::string(" after its erase had begun; its calibration was ") +
                       calibration +
                       ". If it is lost, program it again with the calibration "
                       "given: " +
                       rerun_command(Operation::program, &chip_line, file_path, changes);
    }
    return run;
}

// A look at the socket: the word at 0x2006 and, `with_calibration`, where a chip answers, its
// calibration (report.osccal and report.bandgap); nullopt when the look could not be made.
std::optional<ChipReport> look_at_the_socket(bool with_calibration = false)
{
    const ChildEnding ending = run_in_child(
        [with_calibration](int report_fd) {
            start_chip_report(report_fd);
            open_port_in_chip_process();
            if (port_opened_in_chip_process()) {
                switch_off_on_every_way_out();
            }
            look_quietly_in_chip_process();
            const std::uint16_t word = look_at_device_word();
            chip_calibration.device_word = word;
            chip_calibration.identified = true;
            if (with_calibration && !no_chip_answers(word)) {
                const ChipLook look = look_at_calibration();
                chip_calibration.device_word = look.device_word;
                chip_calibration.osccal_word = look.osccal;
                chip_calibration.bandgap_bits = look.config & CONFIG_BANDGAP_BITS;
                chip_calibration.calibration_read = true;
            }
            programmer_off();
            leave_process(0);
        },
        LOOK_TIME_LIMIT);
    const ChipReport report = parse_chip_report(ending.report);
    if (!ending.started || ending.status != 0 || !report.device_word) {
        return std::nullopt;
    }
    return report;
}

struct Tally {
    int passed = 0;
    int failed = 0;
    int refused = 0;
};

std::optional<std::string> sha256; // of the hex file, for the log
// The series' or the log's database did not answer: no further chip, and the loop fails.
bool database_lost = false;

// False when the line could not be written (write_log_entry said why).
bool log_chip(const ChipRun& run)
{
    if (!chip_line.log && !chip_line.log_db) {
        return true;
    }
    LogEntry entry;
    entry.time = utc_time_text();
    entry.port = port_name(chip_line.port ? chip_line.port->c_str() : nullptr);
    if (run.report.device_word && !no_chip_answers(*run.report.device_word)) {
        const std::uint16_t word = *run.report.device_word;
        entry.device_id = std::uint16_t(word & DEVICE_ID_BITS);
        entry.revision = unsigned(word & ~DEVICE_ID_BITS & CHIP_WORD_BITS);
        if (const ChipType* chip = chip_of_device_word(word)) {
            entry.chip = chip->name;
        }
    }
    entry.osccal = run.report.osccal;
    entry.bandgap = run.report.bandgap;
    entry.serial = run.report.serial;
    entry.crc32 = run.report.crc;
    entry.checksum = run.report.checksum;
    entry.file = file_path;
    entry.file_sha256 = sha256;
    entry.result = result_name(run.result);
    if (run.result != Result::passed) {
        entry.message = run.message;
    }
    entry.seconds = run.seconds;
    const bool logged = !chip_line.log || write_log_entry(entry);
    if (chip_line.log_db && !write_log_row(entry, chip_line.log)) {
        database_lost = true;
    }
    return logged;
}

// "Chip 3: passed, serial 1042 (0x0412)", "Chip 3: failed at program word 0x010".
void print_result(int number, const ChipRun& run)
{
    std::string text = "Chip " + std::to_string(number) + ": " + result_name(run.result);
    if (run.result == Result::failed && !run.report.failed_at.empty()) {
        text += " at " + run.report.failed_at;
    }
    if (run.report.swapped) {
        text += ", another chip was put in during its run";
    }
    if (run.result == Result::refused) {
        text += ", nothing erased or written";
    }
    if (run.report.serial) {
        text += std::string(run.result == Result::passed ? ", serial " : ", serial spent: ") +
                serial_text(*run.report.serial);
    }
    console_print("%s\r\n", text.c_str());
    if (run.result == Result::aborted && !run.report.by_signal && run.report.erased) {
        console_print("%s\r\n", run.message.c_str()); // its own run could say nothing
    }
}

// `log_failed`: a line of the log could not be written, and the loop ends with status 1.
[[noreturn]] void end_the_loop(const Tally& tally, bool log_failed = false)
{
    const int all = tally.passed + tally.failed + tally.refused;
    std::string text = "Chips: " + std::to_string(tally.passed) + " passed, " +
                       std::to_string(tally.failed) + " failed, ";
    if (tally.refused > 0) {
        text += std::to_string(tally.refused) + " refused, ";
    }
    text += std::to_string(all) + " in all.";
    if (chip_line.log && !log_failed) {
        text += " Logged in " + printable(*chip_line.log) + ".";
    }
    if (chip_line.log_db) {
        text += " Logged in the database " + printable(log_database_shown()) + ".";
    }
    console_print("%s\r\n", text.c_str());
    leave_process(tally.failed == 0 && tally.refused == 0 && !log_failed && !database_lost ? 0 : 1);
}

// A chip's run is over: logged, its line shown, counted. A log that cannot be written ends the
// loop there, the chip's line and the count shown all the same: no further chip is programmed
// without its line.
void chip_done(int number, const ChipRun& run, Tally& tally)
{
    const bool logged = log_chip(run);
    print_result(number, run);
    if (run.result == Result::passed) {
        ++tally.passed;
    } else if (run.result == Result::refused) {
        ++tally.refused;
    } else {
        ++tally.failed;
    }
    if (!logged) {
        programmer_off();
        end_the_loop(tally, true);
    }
}

// Key mode: the operator swaps the chip and presses space; q, the end of the input or an
// ending signal end the loop.
bool next_chip_by_key()
{
    console_print("Insert the next chip and press space (q ends).");
    for (;;) {
        const int key = console_read_key();
        if (key == ' ') {
            console_print("\r\n");
            return true;
        }
        if (key < 0 || key == 'q' || key == 'Q' || ending_noted()) {
            console_print("\r\n");
            return false;
        }
    }
}

enum class Socket { chip, empty, ended };

// Said once in a run, at the first look that finds no change: on the simulated programmer
// without a socket file the wait would otherwise go on in silence for good.
void tell_that_the_socket_never_changes()
{
    static bool told = false;
    if (told || !simulated_socket_never_changes()) {
        return;
    }
    told = true;
    console_print("Without VIZEZORO_SIM_SOCKET the simulated socket never changes; with it, a "
                  "file says what it holds (ENVIRONMENT in the manual). Ctrl-C ends the "
                  "loop.\r\n");
}

// On-insert mode: looks at the socket every half second until a chip answers; `word` is
// what answered.
Socket wait_for_chip(std::uint16_t& word)
{
    for (;;) {
        if (ending_noted()) {
            return Socket::ended;
        }
        // A look takes its power cycle's pauses: the next begins half a second after this
        // one began, not after it ended.
        const double look_began = monotonic_seconds();
        const std::optional<ChipReport> answer = look_at_the_socket();
        if (!answer) {
            console_print("The socket cannot be looked at: the programmer did not answer.\r\n");
            return Socket::ended;
        }
        word = *answer->device_word;
        if (!no_chip_answers(word)) {
            return Socket::chip;
        }
        tell_that_the_socket_never_changes();
        const double looked = seconds_since(look_began);
        if (looked < POLL_SECONDS) {
            sleep_seconds(POLL_SECONDS - looked);
        }
    }
}

// After a chip's run: waits until the socket is empty, or until it holds a chip other than
// the one just programmed: another device word or another calibration, as an operator who
// swaps chips within a look's half second leaves it. `word` is what answered. The chip just
// programmed is never taken for a new one: a chip that passed holds the calibration its run
// wrote back and verified (`last`); one that did not may hold anything, and the first look
// says what it holds.
Socket wait_for_removal(const ChipRun& run, std::uint16_t& word)
{
    ChipReport last = run.report;
    bool known = run.result == Result::passed && last.device_word && last.osccal && last.bandgap;
    const bool look_first = run.result != Result::passed && run.report.erased;
    for (bool first = true;; first = false) {
        if (ending_noted()) {
            return Socket::ended;
        }
        const double look_began = monotonic_seconds();
        const std::optional<ChipReport> answer = look_at_the_socket(known || look_first);
        if (!answer) {
            console_print("The socket cannot be looked at: the programmer did not answer.\r\n");
            return Socket::ended;
        }
        word = *answer->device_word;
        if (no_chip_answers(word)) {
            return Socket::empty;
        }
        if (first && look_first) {
            last = *answer;
            known = last.osccal && last.bandgap;
        }
        const bool same =
            last.device_word == answer->device_word &&
            (!known || (answer->osccal == last.osccal && answer->bandgap == last.bandgap));
        if (!same) {
            return Socket::chip;
        }
        tell_that_the_socket_never_changes();
        const double looked = seconds_since(look_began);
        if (looked < POLL_SECONDS) {
            sleep_seconds(POLL_SECONDS - looked);
        }
    }
}

void show_the_plan(const CommandLine& line, const EraseContext& erase)
{
    print_summary(line);
    if (line.keep_eeprom) {
        console_print("The chip's data EEPROM is read before the erase and saved in %s, a file "
                      "for each chip.\r\n",
                      printable(kept_eeprom_folder()).c_str());
    }
    if (line.serial) {
        print_serial_plan();
    }
    if (line.log) {
        console_print("Each chip's run is logged in %s.\r\n", printable(*line.log).c_str());
    }
    if (line.log_db) {
        console_print("Each chip's run is logged in the database %s.\r\n",
                      printable(log_database_shown()).c_str());
    }
    pass_over_the_files_calibration(erase);
    ask_to_proceed(line.yes);
}

} // namespace

void run_production(const CommandLine& line, const char* path)
{
    chip_line = line;
    chip_line.yes = true;
    file_path = path;
    if (line.serial) {
        plan_serial_numbers(line);
    }
    if (line.log) {
        open_production_log(*line.log);
    }
    if (line.log_db) {
        open_log_database(*line.log_db);
    }
    if (line.log || line.log_db) {
        sha256 = hex_file_digest_for_log(path);
    }
    const EraseContext erase = erase_context(line, path);
    show_the_plan(line, erase);

    if (!line.repeat) {
        ask_for_chip(line.yes);
        defer_endings();
        const ChipRun run = run_one_chip();
        if (!log_chip(run)) {
            programmer_off();
            leave_process(1);
        }
        if (run.result != Result::passed) {
            leave_process(run.status);
        }
        if (database_lost) {
            leave_process(1);
        }
        // The result is out: an ending that came meanwhile ends the run with it, as one at
        // the final key does.
        if (ending_noted()) {
            leave_process(0);
        }
        stop_deferring_endings();
        end_session(line, 0);
    }

    if (line.on_insert) {
        ask_for_power(line.yes);
    } else {
        ask_for_chip(line.yes);
    }
    defer_endings();
    Tally tally;
    // A chip found in the socket, in place of the last, while the loop awaited the removal.
    std::optional<std::uint16_t> swapped_in;
    for (int number = 1;; ++number) {
        std::string why;
        if (line.serial && !serial_number_left(why)) {
            console_print("The loop ends: %s.\r\n", why.c_str());
            database_lost = database_lost || serial_source_failed();
            break;
        }
        if (line.on_insert) {
            std::uint16_t word = 0;
            if (swapped_in) {
                word = *swapped_in;
                swapped_in.reset();
            } else {
                console_print("Waiting for a chip...\r\n");
                if (wait_for_chip(word) == Socket::ended) {
                    break;
                }
            }
            const std::string refusal = objection_text(word, objection_to_chip(word, true));
            ChipRun run;
            if (refusal.empty()) {
                run = run_one_chip();
            } else {
                run.report.device_word = word;
                run.message = refusal + " It was not touched.";
                console_print("%s\r\n", run.message.c_str());
            }
            chip_done(number, run, tally);
            console_print("Remove the chip.\r\n");
            if (ending_noted() || database_lost ||
                (line.count && tally.passed >= int(*line.count))) {
                break;
            }
            const Socket next = wait_for_removal(run, word);
            if (next == Socket::ended) {
                break;
            }
            if (next == Socket::chip) {
                console_print("Another chip is in the socket.\r\n");
                swapped_in = word;
            }
            continue;
        }
        if (number > 1 && !next_chip_by_key()) {
            break;
        }
        chip_done(number, run_one_chip(), tally);
        if (ending_noted() || database_lost || (line.count && tally.passed >= int(*line.count))) {
            break;
        }
    }
    end_the_loop(tally);
}
