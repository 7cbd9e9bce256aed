// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "image/configuration_names.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <iterator>
#include <string_view>
#include <system_error>

namespace {

// One value of one field, as the CONFIG directive names it: FOSC=INTRCIO is the oscillator
// field at 100.
struct Setting {
    const char* field;
    const char* value;
    std::uint16_t mask;
    std::uint16_t bits;
};

constexpr ConfigurationBits F = FAMILY_CONFIGURATION;

// The oscillator's values in the order of their bit patterns, 000 to 111; the flags as the
// data sheets give them: the power-up timer and both protections are on when their bit is 0.
constexpr Setting SETTINGS[] = {
    {"FOSC", "LP", F.oscillator, 0},
    {"FOSC", "XT", F.oscillator, 1},
    {"FOSC", "HS", F.oscillator, 2},
    {"FOSC", "EC", F.oscillator, 3},
    {"FOSC", "INTRCIO", F.oscillator, 4},
    {"FOSC", "INTRCCLK", F.oscillator, 5},
    {"FOSC", "EXTRCIO", F.oscillator, 6},
    {"FOSC", "EXTRCCLK", F.oscillator, 7},
    {"WDTE", "OFF", F.watchdog, 0},
    {"WDTE", "ON", F.watchdog, F.watchdog},
    {"PWRTE", "OFF", F.power_up_timer, F.power_up_timer},
    {"PWRTE", "ON", F.power_up_timer, 0},
    {"MCLRE", "OFF", F.mclr, 0},
    {"MCLRE", "ON", F.mclr, F.mclr},
    {"BOREN", "OFF", F.brown_out, 0},
    {"BOREN", "ON", F.brown_out, F.brown_out},
    {"CP", "OFF", F.code_protect, F.code_protect},
    {"CP", "ON", F.code_protect, 0},
    {"CPD", "OFF", F.data_protect, F.data_protect},
    {"CPD", "ON", F.data_protect, 0},
};
static_assert(F.oscillator == 0x0007, "the oscillator's values are its bits as they stand");

// Which processor headers define a __CONFIG name.
enum Headers : unsigned {
    headers_12f = 1, // p12f629.inc, p12f675.inc
    headers_16f = 2, // p16f630.inc, p16f676.inc
    headers_all = headers_12f | headers_16f,
};

struct HeaderOfChip {
    const char* chip;
    Headers headers;
};
constexpr HeaderOfChip HEADER_OF_CHIP[] = {
    {"PIC12F629", headers_12f},
    {"PIC12F675", headers_12f},
    {"PIC16F630", headers_16f},
    {"PIC16F676", headers_16f},
};

constexpr bool every_chip_has_its_headers()
{
    for (const ChipType& chip : CHIP_TABLE) {
        bool found = false;
        for (const HeaderOfChip& row : HEADER_OF_CHIP) {
            found = found || std::string_view(row.chip) == chip.name;
        }
        if (!found) {
            return false;
        }
    }
    return true;
}
static_assert(every_chip_has_its_headers(), "a chip of the table without its header's names");

struct ConfigName {
    const char* name;
    const char* field;
    const char* value;
    Headers headers = headers_all;
};

// Every name the headers define for bits 0 to 8, the current one of each setting first, then
// its older synonyms. No header names the bandgap bits.
constexpr ConfigName NAMES[] = {
    {"_FOSC_LP", "FOSC", "LP"},
    {"_LP_OSC", "FOSC", "LP"},
    {"_FOSC_XT", "FOSC", "XT"},
    {"_XT_OSC", "FOSC", "XT"},
    {"_FOSC_HS", "FOSC", "HS"},
    {"_HS_OSC", "FOSC", "HS"},
    {"_FOSC_EC", "FOSC", "EC"},
    {"_EC_OSC", "FOSC", "EC"},
    {"_FOSC_INTRCIO", "FOSC", "INTRCIO"},
    {"_INTRC_OSC_NOCLKOUT", "FOSC", "INTRCIO"},
    {"_FOSC_INTRCCLK", "FOSC", "INTRCCLK"},
    {"_INTRC_OSC_CLKOUT", "FOSC", "INTRCCLK"},
    {"_FOSC_EXTRCIO", "FOSC", "EXTRCIO"},
    {"_EXTRC_OSC_NOCLKOUT", "FOSC", "EXTRCIO"},
    {"_FOSC_EXTRCCLK", "FOSC", "EXTRCCLK"},
    {"_EXTRC_OSC_CLKOUT", "FOSC", "EXTRCCLK"},
    {"_WDTE_OFF", "WDTE", "OFF"},
    {"_WDT_OFF", "WDTE", "OFF"},
    {"_WDTE_ON", "WDTE", "ON"},
    {"_WDT_ON", "WDTE", "ON"},
    {"_PWRTE_OFF", "PWRTE", "OFF"},
    {"_PWRTE_ON", "PWRTE", "ON"},
    {"_MCLRE_OFF", "MCLRE", "OFF"},
    {"_MCLRE_ON", "MCLRE", "ON"},
    {"_BOREN_OFF", "BOREN", "OFF"},
    {"_BODEN_OFF", "BOREN", "OFF"},
    {"_BOREN_ON", "BOREN", "ON"},
    {"_BODEN_ON", "BOREN", "ON", headers_12f},
    {"_BODEN", "BOREN", "ON", headers_16f},
    {"_CP_OFF", "CP", "OFF"},
    {"_CP_ON", "CP", "ON"},
    {"_CP", "CP", "ON", headers_16f},
    {"_CPD_OFF", "CPD", "OFF"},
    {"_CPD_ON", "CPD", "ON"},
    {"_CPD", "CPD", "ON", headers_16f},
};

const Setting* setting_of(const std::string& field, const std::string& value)
{
    for (const Setting& setting : SETTINGS) {
        if (field == setting.field && value == setting.value) {
            return &setting;
        }
    }
    return nullptr;
}

bool is_field(const std::string& field)
{
    return std::any_of(std::begin(SETTINGS), std::end(SETTINGS),
                       [&](const Setting& s) { return field == s.field; });
}

Headers headers_of(const ChipType* chip)
{
    for (const HeaderOfChip& row : HEADER_OF_CHIP) {
        if (chip != nullptr && std::strcmp(row.chip, chip->name) == 0) {
            return row.headers;
        }
    }
    return headers_all;
}

std::string chips_of(Headers headers)
{
    std::string names;
    for (const HeaderOfChip& row : HEADER_OF_CHIP) {
        if ((row.headers & headers) != 0) {
            names += names.empty() ? "" : " and ";
            names += row.chip;
        }
    }
    return names;
}

std::string trimmed(const std::string& text)
{
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

std::string upper(std::string text)
{
    for (char& c : text) {
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::vector<std::string> split(const std::string& text, char at)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(at, start)) != std::string::npos; start = end + 1) {
        parts.push_back(trimmed(text.substr(start, end - start)));
    }
    parts.push_back(trimmed(text.substr(start)));
    return parts;
}

std::string joined(const std::vector<std::string>& parts, const char* between)
{
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : between) + part;
    }
    return text;
}

// A source line pasted whole: its directive goes, and the address that the two-operand form
// of __CONFIG gives first ("__CONFIG _CONFIG, _CP_OFF & ...").
std::string without_directive(const std::string& text)
{
    for (const char* directive : {"__CONFIG", "CONFIG"}) {
        const std::size_t length = std::strlen(directive);
        if (text.size() > length && upper(text.substr(0, length)) == directive &&
            std::isspace(static_cast<unsigned char>(text[length])) != 0) {
            const std::string operands = trimmed(text.substr(length));
            const std::size_t comma = operands.find(',');
            const bool addressed = comma != std::string::npos &&
                                   upper(trimmed(operands.substr(0, comma))) == "_CONFIG";
            return addressed ? trimmed(operands.substr(comma + 1)) : operands;
        }
    }
    return text;
}

// A pasted "__CONFIG 0x3FE4": the number, 14 bits after 0x.
bool read_number(const std::string& text, std::uint16_t& word)
{
    if (text.size() < 3 || text.size() > 6 || text[0] != '0' ||
        (text[1] != 'x' && text[1] != 'X')) {
        return false;
    }
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const std::from_chars_result digits = std::from_chars(text.data() + 2, end, value, 16);
    if (digits.ec != std::errc{} || digits.ptr != end || value > CHIP_WORD_BITS) {
        return false;
    }
    word = std::uint16_t(value);
    return true;
}

// The bandgap bits, BG1:BG0, by any name a source might give them.
bool names_the_bandgap(const std::string& name)
{
    return name == "BG" || name == "BG0" || name == "BG1" || name.starts_with("_BG") ||
           name.starts_with("BANDGAP") || name.starts_with("_BANDGAP");
}

const char* const BANDGAP_PROBLEM =
    "the bandgap bits are the chip's own calibration, which no name sets (--bandgap N "
    "writes them)";

// The fields given so far, each with its setting and the text that gave it.
struct Chosen {
    const Setting* setting;
    std::string given;
};

class Reading {
public:
    explicit Reading(const ChipType* chip) : chip_(chip) {}

    // Takes `setting`, given as `given`; false, with the problem, for a field given before
    // with another value.
    bool take(const Setting& setting, const std::string& given)
    {
        for (const Chosen& earlier : chosen_) {
            if (std::strcmp(earlier.setting->field, setting.field) == 0 &&
                earlier.setting != &setting) {
                problem = std::string(setting.field) + " is given two values, " + earlier.given +
                          " and " + given + "; ";
                return false;
            }
        }
        chosen_.push_back({&setting, given});
        return true;
    }

    std::uint16_t word() const
    {
        std::uint16_t word = CHIP_WORD_BITS;
        for (const Chosen& c : chosen_) {
            word = std::uint16_t((word & ~c.setting->mask) | c.setting->bits);
        }
        return word;
    }

    const ChipType* chip() const { return chip_; }
    std::string problem;

private:
    const ChipType* chip_;
    std::vector<Chosen> chosen_;
};

std::string names_list(const ChipType* chip)
{
    return "give 0xNNNN, or of the " +
           (chip != nullptr ? std::string(chip->name) + "'s" : std::string("chips'")) +
           " names joined by &: " + joined(configuration_names(chip), ", ");
}

// "FOSC=LP|XT|..., WDTE=OFF|ON, ...": each field once, with its values.
std::string settings_list()
{
    std::vector<std::string> fields;
    for (const Setting& setting : SETTINGS) {
        if (!fields.empty() && fields.back().starts_with(std::string(setting.field) + "=")) {
            fields.back() += std::string("|") + setting.value;
        } else {
            fields.push_back(std::string(setting.field) + "=" + setting.value);
        }
    }
    return "give 0xNNNN, or FIELD=VALUE settings joined by commas: " + joined(fields, ", ");
}

bool read_settings(const std::string& text, Reading& reading)
{
    for (const std::string& pair : split(text, ',')) {
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos) {
            reading.problem = (pair.empty() ? std::string("an empty setting")
                                            : "'" + pair + "' is no FIELD=VALUE setting") +
                              "; " + settings_list();
            return false;
        }
        const std::string field = upper(trimmed(pair.substr(0, equals)));
        const std::string value = upper(trimmed(pair.substr(equals + 1)));
        if (names_the_bandgap(field)) {
            reading.problem = BANDGAP_PROBLEM + std::string("; ") + settings_list();
            return false;
        }
        const Setting* setting = setting_of(field, value);
        if (setting == nullptr) {
            reading.problem = field;
            reading.problem += is_field(field) ? " has no value " + value
                                               : std::string(" is no configuration field");
            reading.problem += "; " + settings_list();
            return false;
        }
        std::string given = field;
        given += "=" + value;
        if (!reading.take(*setting, given)) {
            reading.problem += settings_list();
            return false;
        }
    }
    return true;
}

bool read_names(const std::string& text, Reading& reading)
{
    const Headers wanted = headers_of(reading.chip());
    for (const std::string& given : split(text, '&')) {
        const std::string name = upper(given);
        if (names_the_bandgap(name)) {
            reading.problem = BANDGAP_PROBLEM + std::string("; ") + names_list(reading.chip());
            return false;
        }
        const auto row = std::find_if(std::begin(NAMES), std::end(NAMES),
                                      [&](const ConfigName& n) { return name == n.name; });
        if (row == std::end(NAMES)) {
            reading.problem =
                (name.empty() ? std::string("an empty name") : name + " is no configuration name") +
                "; " + names_list(reading.chip());
            return false;
        }
        if ((row->headers & wanted) == 0) {
            reading.problem = name + " is a name of the " + chips_of(row->headers) +
                              ", not of the " + reading.chip()->name + "; " +
                              names_list(reading.chip());
            return false;
        }
        if (!reading.take(*setting_of(row->field, row->value), name)) {
            reading.problem += names_list(reading.chip());
            return false;
        }
    }
    return true;
}

} // namespace

bool written_as_names(const std::string& text)
{
    const std::string start = trimmed(text);
    return !start.empty() && std::isdigit(static_cast<unsigned char>(start[0])) == 0 &&
           start[0] != '-' && start[0] != '+';
}

NamedConfiguration configuration_of_names(const std::string& text, const ChipType* chip)
{
    const std::string names = without_directive(trimmed(text));
    std::uint16_t number = 0;
    if (read_number(names, number)) {
        return {true, number, ""};
    }
    Reading reading(chip);
    const bool named = names.find('=') != std::string::npos ? read_settings(names, reading)
                                                            : read_names(names, reading);
    if (!named) {
        return {false, 0, reading.problem};
    }
    return {true, reading.word(), ""};
}

std::vector<std::string> configuration_names(const ChipType* chip)
{
    const Headers wanted = headers_of(chip);
    std::vector<std::string> names;
    for (const ConfigName& name : NAMES) {
        if ((name.headers & wanted) != 0) {
            names.emplace_back(name.name);
        }
    }
    return names;
}

std::string settings_of_word(std::uint16_t word)
{
    std::vector<std::string> settings;
    for (const Setting& setting : SETTINGS) {
        if ((word & setting.mask) == setting.bits && setting.bits != setting.mask) {
            settings.push_back(std::string(setting.field) + "=" + setting.value);
        }
    }
    return joined(settings, ",");
}
