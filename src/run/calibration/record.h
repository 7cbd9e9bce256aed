// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The record of every chip's calibration. The OSCCAL word and the bandgap bits are set at the
// factory, one value per chip, and an erase takes them; once lost, only a record brings them
// back. Every run that erases a chip first appends one line to the operator's own record
// file:
//
//   2026-01-05T14:03:27Z device=0F82 osccal=3440 bandgap=1 ids=0001,0000,0000,0001
//       config=11E4 op=program file=blink.hex                              (one line)
//
// the UTC time; the words read before the erase: the device ID (revision included), the
// OSCCAL word, the bandgap bits (0 to 3, as the console shows them), the four user IDs and
// the configuration word; `written=XXXX` after the OSCCAL word when the run writes another
// one back (the operator gave it); `new_ids=` and the four user IDs that the run writes, so
// that the chip can be found again by the IDs it holds afterwards; `eeprom=NAME` when the run
// writes the chip's own data EEPROM back (--keep-eeprom), NAME the file in the record's folder
// that holds the bytes as read before the erase; `serial=N serial_at=WHERE` after the user IDs
// when a production run gave the chip serial number N (WHERE: eeprom:0xAA/BYTES,
// retlw:0xAAA/BYTES or ids), so that the chip's own line can be found by the number it holds;
// the operation, and its hex
// file, which comes last and may hold spaces (control characters, those of ISO 8859 and
// Unicode's C1 range too, are written as '?').
#pragma once

#include "chip/chip_calibration.h"
#include "run/command_line.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The record's folder within the state folder, where the files it names lie too.
constexpr const char* RECORD_FOLDER = "vizezoro";
// The record within the state folder.
constexpr const char* RECORD_FILE = "vizezoro/calibration.log";

// <state folder>/RECORD_FILE; empty when there is no state folder.
std::string calibration_record_path();

// A serial number that a production run gave a chip, and where it put it.
struct SerialMark {
    std::uint64_t number = 0;
    SerialPlace place = SerialPlace::ids;
    unsigned address = 0; // of eeprom: and retlw:
    unsigned bytes = 0;   // of eeprom: and retlw:
    // A file of records lays its number out least significant byte (or digit) first, at the
    // lowest address; a series puts the most significant first.
    bool least_first = false;
};

// What a record line says of one run on one chip. A new field is one more member here,
// left out of the line where a run does not give it, so no caller that does not know it
// changes.
struct RecordEntry {
    ChipCalibration chip = {};         // what the chip held before the erase
    std::string time = {};             // when it was read
    const char* operation = "program"; // as the record names it
    std::string file = {};             // the hex file; empty for an operation without one
    // The user IDs the run writes; nullptr leaves the field out.
    const std::uint16_t* written_ids = nullptr;
    std::string eeprom_saved = {}; // the name of the file that holds the kept EEPROM, or empty
    std::optional<SerialMark> serial = {}; // the serial number the run gives the chip
};

// The record's line (no line end) for `entry`.
std::string calibration_record_line(const RecordEntry& entry);

// The serial number that the chip of this process's run gets, for its record line: a
// production run takes it right before the record is written.
void carry_serial_number(const SerialMark& serial);

// Appends the line for chip_calibration, now, and has it on the disk before returning. When it
// cannot be written, one warning line says why and the run goes on: the console lines of the
// calibration read are then its only record.
void record_calibration(const char* operation, const std::string& file,
                        const std::uint16_t (&written_ids)[4],
                        const std::string& eeprom_saved = "");

// Whether `line`, one line of the record, is one of the chip with this device-ID word and
// these user IDs, as read before its run or as its run wrote them. The file name, which comes
// last and may hold anything, is not looked at.
bool calibration_record_matches(const std::string& line, std::uint16_t device_word,
                                const std::uint16_t (&user_ids)[4]);

// One value that the record holds, from its newest line.
struct RecordedValue {
    std::uint16_t osccal = 0;
    unsigned bandgap = 0; // 0 to 3
    std::string time;
    std::string operation;
    std::string file; // control characters shown as '?'; empty for an operation without one
    std::optional<SerialMark> serial; // the serial number the run gave the chip
};

// What the record holds for a chip with this device ID (revision included) and these user
// IDs, as read before a run or as a run wrote them. Many chips share both (every erased chip
// has user IDs 3FFF), so it is what a chip like this one held, not surely this very one.
struct RecordedCalibration {
    // Each distinct OSCCAL word that is a calibration (a RETLW, 0x34NN), newest first; a line
    // whose word is erased or zero is passed over, as it is what a lost calibration reads.
    std::vector<RecordedValue> osccal_values;
    // Each distinct value of the bandgap bits other than 11 (what an erased chip reads),
    // newest first.
    std::vector<RecordedValue> bandgap_values;
    // The record is there but cannot be read (a FIFO or a device in its place, no
    // permission): why; empty when it was read or is not there at all.
    std::string unreadable;
    // The newest line of this very chip: one with its device ID whose serial number the chip
    // holds where the line says it was put (the look-up's `carries`).
    std::optional<RecordedValue> own;
};

// `carries`, where given, says whether the chip holds a line's serial number in its place.
RecordedCalibration
find_recorded_calibration(std::uint16_t device_word, const std::uint16_t (&user_ids)[4],
                          const std::function<bool(const SerialMark&)>& carries = {});

// "1042 at EEPROM 0x10 to 0x11": a serial number and its place, as --info names them.
std::string serial_mark_text(const SerialMark& serial);

// "a chip with device ID 0F82 and user IDs 0001 0000 0000 3FFF": what a look-up matches.
std::string recorded_chip_text(std::uint16_t device_word, const std::uint16_t (&user_ids)[4]);

// When and how a recorded value was read: "2026-01-05T14:03:27Z, programmed from blink.hex",
// and ", serial 1042" after it where the run gave the chip one.
std::string recorded_origin(const RecordedValue& value);
