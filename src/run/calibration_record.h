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
// that the chip can be found again by the IDs it holds afterwards; `eeprom=kept` when the run
// writes the chip's own data EEPROM back (--keep-eeprom); the operation, and its hex
// file, which comes last and may hold spaces (control characters are written as '?').
#pragma once

#include "chip/chip_calibration.h"

#include <cstdint>
#include <optional>
#include <string>

// <state folder>/vizezoro/calibration.log; empty when there is no state folder.
std::string calibration_record_path();

// The record's line (no line end) for what `chip` held, read at `time`.
// `written_ids`: the user IDs the run writes, or nullptr to leave the field out.
std::string calibration_record_line(const ChipCalibration& chip, const std::string& time,
                                    const char* operation, const std::string& file,
                                    const std::uint16_t* written_ids = nullptr,
                                    bool eeprom_kept = false);

// Appends the line for chip_calibration, now, and has it on the disk before returning. When it
// cannot be written, one warning line says why and the run goes on: the console lines of the
// calibration read are then its only record.
void record_calibration(const char* operation, const std::string& file,
                        const std::uint16_t (&written_ids)[4], bool eeprom_kept = false);

// Whether `line`, one line of the record, is one of the chip with this device-ID word and
// these user IDs, as read before its run or as its run wrote them. The file name, which comes
// last and may hold anything, is not looked at.
bool calibration_record_matches(const std::string& line, std::uint16_t device_word,
                                const std::uint16_t (&user_ids)[4]);

// The last line of the record whose device-ID word is this one and whose user IDs, as read
// before the run or as the run wrote them, are these four; without its line end; nothing
// when there is none or no record.
std::optional<std::string> find_calibration_record(std::uint16_t device_word,
                                                   const std::uint16_t (&user_ids)[4]);
