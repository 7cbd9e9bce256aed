// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// libFuzzer target: arbitrary bytes as a hex file, loaded into the memory image the way a
// run's intake loads it, then the checks that a run makes before anything is burned.
//
// The reader ends the process on a file that means something other than what would be
// burned, and the checks after it on an image too large for the chip, on a word wider than a
// cell and on one without a configuration word. Here leave_process throws back to the fuzz
// entry instead, and the stream that the reader had open is closed, so that one input cannot
// leak into the next.
//
// The oracle is a decoder of the target's own, written apart from the reader: it splits the
// file into lines and records, checks each record's digits, byte count, checksum and shape,
// follows the segment and upper addresses, and places every data byte in the chip's areas.
// From that alone it says which step must end the load, if any: the reader (a line that is
// no record, no end record, a record after it, a cell given two values, a half word), the
// size check, the wide-word check or the configuration check; and for a file that loads, the
// image must hold exactly the decoded bytes. After each input the image must also hold
// together: no count past its area, no byte past a count other than 0. Three rewrites of the
// input must load to the same image with the same ending, since the file service reads every
// line end (LF, CR LF, a lone CR) as a line feed, a Ctrl-Z ends the file, and letters read
// the same in either case (a hexadecimal digit as a digit, any other as a fault). A file that
// loads must stop loading when one digit of its first record changes (the checksum or the
// byte count no longer fits), and its first line alone must load only when it is the end
// record.
#include "image/hex_reader.h"
#include "image/memory_image.h"
#include "os/process.h"
#include "os/text_file.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

struct ProcessEnded {
    int status;
};

// The stream of the file that the reader has open, so that it can be closed when the reader
// ends the process halfway through the file.
std::FILE* open_stream = nullptr;

// The input file: a memfd (or an unlinked temporary file) rewritten for every load, and the
// path under which the reader opens it afresh.
int input_fd = -1;
char input_path[64];

// Areas as the hex file reaches them: one past the highest position that a hex byte address
// can fill.
constexpr std::size_t PROGRAM_REACH = HEX_PROGRAM_END;
constexpr std::size_t USERID_REACH = HEX_USERID_END - HEX_USERID_START;
constexpr std::size_t CONFIG_REACH = HEX_CONFIG_END - HEX_CONFIG_START;
constexpr std::size_t EEPROM_REACH = (HEX_EEPROM_END - HEX_EEPROM_START) / 2;

// The step that ended the load, if one did.
enum class Ending { none, reader, size, wide_word, no_config };

const char* ending_name(Ending ending)
{
    switch (ending) {
    case Ending::none:
        return "no ending";
    case Ending::reader:
        return "the reader's refusal";
    case Ending::size:
        return "the size check";
    case Ending::wide_word:
        return "the wide-word check";
    case Ending::no_config:
        return "the configuration check";
    }
    return "?";
}

struct Outcome {
    Ending ending = Ending::none;
    int status = 0;
    MemoryImage image;
};

// Both are far too large for the stack of a fuzz run.
Outcome first;
Outcome again;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "hex_reader_fuzz: %s\n", what);
    std::abort();
}

void write_input(const std::uint8_t* data, std::size_t size)
{
    if (ftruncate(input_fd, 0) != 0) {
        fail("cannot truncate the input file");
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(input_fd, data + done, size - done, off_t(done));
        if (n <= 0) {
            fail("cannot write the input file");
        }
        done += std::size_t(n);
    }
}

// Runs one step of the load; false, with the outcome's ending, when it ended the process.
template <typename Step> bool run_step(Outcome& outcome, Ending ending, Step step)
{
    try {
        step();
        return true;
    } catch (const ProcessEnded& ended) {
        outcome.ending = ending;
        outcome.status = ended.status;
        return false;
    }
}

// Loads the input as the intake does (an emptied image, the load, the size check, the
// wide-word check), then the configuration check of the program run, and records how it
// ended.
void load(const std::uint8_t* data, std::size_t size, Outcome& outcome)
{
    write_input(data, size);
    empty_image();
    outcome.ending = Ending::none;
    const bool loaded = run_step(outcome, Ending::reader, [] { load_hex_file(input_path); });
    if (open_stream != nullptr) {
        if (loaded) {
            fail("the reader returned with its file open");
        }
        std::fclose(open_stream);
        open_stream = nullptr;
    }
    if (loaded &&
        run_step(outcome, Ending::size, [] { refuse_image_larger_than_chip(input_path); }) &&
        run_step(outcome, Ending::wide_word, [] { refuse_words_wider_than_a_cell(input_path); })) {
        run_step(outcome, Ending::no_config, [] { refuse_image_without_config(input_path); });
    }
    outcome.image = memory_image;
}

// The decoder's own reading of the file, written apart from the reader's.
int digit_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The input's line ends as the file service reads them: carriage returns before a line feed
// gone, every other one a line feed.
std::string with_line_feeds(const std::string& input)
{
    std::string lines;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] != '\r') {
            lines += input[i];
            continue;
        }
        const std::size_t run = input.find_first_not_of('\r', i);
        if (run == std::string::npos || input[run] != '\n') {
            lines += '\n';
        }
    }
    return lines;
}

std::string cut_at_ctrl_z(const std::string& input) { return input.substr(0, input.find('\x1A')); }

// The hex byte addresses that hold chip cells, below this one.
constexpr std::uint32_t DECODED_REACH = 0x4800;

bool has_place(std::uint64_t address)
{
    return address < 0x2000 || (address >= 0x4000 && address < 0x4008) ||
           (address >= 0x400E && address < 0x4010) ||
           (address >= 0x4200 && address < 0x4800 && address % 2 == 0);
}

struct Decoded {
    Ending ending = Ending::none;
    std::array<int, DECODED_REACH> byte{}; // -1: not brought
};
Decoded decoded;

// Decodes one line as a record into `bytes`; false when the line is not a whole record of a
// known type in the shape of that type.
bool decode_record(const std::string& line, std::vector<std::uint8_t>& bytes)
{
    if (line.empty() || line[0] != ':') {
        return false;
    }
    std::size_t end = 1;
    while (end < line.size() && digit_value(line[end]) >= 0) {
        ++end;
    }
    for (std::size_t i = end; i < line.size(); ++i) {
        if (!is_white(line[i])) {
            return false;
        }
    }
    const std::size_t digits = end - 1;
    if (digits < 10 || digits % 2 != 0) {
        return false;
    }
    bytes.clear();
    unsigned sum = 0;
    for (std::size_t i = 1; i < end; i += 2) {
        bytes.push_back(std::uint8_t(digit_value(line[i]) * 16 + digit_value(line[i + 1])));
        sum += bytes.back();
    }
    const unsigned count = bytes[0];
    const unsigned type = bytes[3];
    const unsigned address_field = bytes[1] * 256u + bytes[2];
    if (bytes.size() != count + 5 || sum % 256 != 0 || type > 5) {
        return false;
    }
    static const int SHAPE[6] = {-1, 0, 2, 4, 2, 4}; // data bytes of each type, -1 any
    return (SHAPE[type] < 0 || int(count) == SHAPE[type]) && (type == 0 || address_field == 0);
}

// Whether a word of the hex byte addresses from `from` to `to` has one byte only.
bool half_word_in(std::uint32_t from, std::uint32_t to)
{
    for (std::uint32_t a = from; a < to; a += 2) {
        if ((decoded.byte[a] >= 0) != (decoded.byte[a + 1] >= 0)) {
            return true;
        }
    }
    return false;
}

// The word at hex byte address `low`; a byte that the file leaves out counts 0.
int decoded_word(std::uint32_t low)
{
    return std::max(decoded.byte[low], 0) + 256 * std::max(decoded.byte[low + 1], 0);
}

// Decodes the input and says which step must end its load.
void decode(const std::string& input)
{
    decoded.ending = Ending::reader;
    decoded.byte.fill(-1);
    const std::string text = with_line_feeds(cut_at_ctrl_z(input));
    std::size_t at = 0;
    std::uint64_t base = 0;
    std::vector<std::uint8_t> bytes;
    for (;;) {
        if (at >= text.size()) {
            return; // no end record
        }
        std::size_t line_end = text.find('\n', at);
        if (line_end == std::string::npos) {
            line_end = text.size();
        }
        const std::string line = text.substr(at, line_end - at);
        at = line_end + 1;
        if (!decode_record(line, bytes)) {
            return;
        }
        const unsigned type = bytes[3];
        if (type == 1) {
            break;
        }
        if (type == 2 || type == 4) {
            base = std::uint64_t(bytes[4] * 256u + bytes[5]) << (type == 2 ? 4 : 16);
        }
        if (type != 0) {
            continue;
        }
        for (unsigned i = 0; i < bytes[0]; ++i) {
            const std::uint64_t address = base + bytes[1] * 256u + bytes[2] + i;
            if (!has_place(address)) {
                continue;
            }
            int& cell = decoded.byte[std::size_t(address)];
            if (cell >= 0 && cell != bytes[4 + i]) {
                return; // a cell given two values
            }
            cell = bytes[4 + i];
        }
    }
    // After the end record a line is passed over unless it is another record: its first
    // character that is not white space a ':'.
    while (at < text.size()) {
        std::size_t line_end = text.find('\n', at);
        if (line_end == std::string::npos) {
            line_end = text.size();
        }
        const std::size_t first = text.find_first_not_of(" \t\v\f", at);
        if (first < line_end && text[first] == ':') {
            return; // a record after the end record
        }
        at = line_end + 1;
    }
    // Half the configuration word is the configuration check's to refuse (--config may give
    // the whole word).
    if (half_word_in(0, 0x2000) || half_word_in(0x4000, 0x4008)) {
        return;
    }
    decoded.ending = Ending::size;
    const auto& byte = decoded.byte;
    for (std::uint32_t a = 2 * std::uint32_t{CHIP_PROGRAM_WORDS}; a < 0x2000; ++a) {
        if (byte[a] >= 0) {
            return;
        }
    }
    for (std::uint32_t a = 0x4200 + 2 * std::uint32_t{CHIP_EEPROM_BYTES}; a < 0x4800; a += 2) {
        if (byte[a] >= 0) {
            return;
        }
    }
    // A word the file leaves out is not checked: a program word is not written, a user ID
    // is written as 0.
    decoded.ending = Ending::wide_word;
    for (std::uint32_t k = 0; k + 1 < CHIP_PROGRAM_WORDS; ++k) {
        if (decoded_word(2 * k) > 0x3FFF) {
            return;
        }
    }
    if (decoded_word(0x4000) > 0x3FFF || decoded_word(0x4002) > 0x3FFF ||
        decoded_word(0x4004) > 0x3FFF || decoded_word(0x4006) > 0x3FFF ||
        (!half_word_in(0x400E, 0x4010) && decoded_word(0x400E) > 0x3FFF)) {
        return;
    }
    decoded.ending = byte[0x400E] < 0 || byte[0x400F] < 0 ? Ending::no_config : Ending::none;
}

// An image that loaded must hold the decoded bytes: each one brought where the area keeps
// that, at its place, and the counts one past the highest.
void expect_decoded_area(std::uint32_t start, std::uint32_t end, std::uint32_t step,
                         const std::uint8_t* bytes, const bool* brought, std::uint16_t count,
                         const char* name)
{
    static char message[128];
    std::size_t reach = 0;
    for (std::uint32_t a = start; a < end; a += step) {
        const std::size_t p = (a - start) / step;
        const bool in_file = decoded.byte[a] >= 0;
        if (in_file) {
            reach = p + 1;
        }
        if ((brought != nullptr && brought[p] != in_file) ||
            (in_file && bytes[p] != decoded.byte[a])) {
            std::snprintf(message, sizeof message, "%s position %zu differs from the decoded file",
                          name, p);
            fail(message);
        }
    }
    if (count != reach) {
        std::snprintf(message, sizeof message, "%s count %u, the decoded file's %zu", name,
                      unsigned{count}, reach);
        fail(message);
    }
}

void expect_decoded_image(const MemoryImage& image)
{
    expect_decoded_area(0, 0x2000, 1, image.program_bytes, image.program_brought,
                        image.program_count, "program");
    expect_decoded_area(0x4000, 0x4008, 1, image.userid_bytes, nullptr, image.userid_count,
                        "user ID");
    expect_decoded_area(0x400E, 0x4010, 1, image.config_bytes, image.config_brought,
                        image.config_count, "configuration");
    expect_decoded_area(0x4200, 0x4800, 2, image.eeprom_bytes, image.eeprom_brought,
                        image.eeprom_count, "EEPROM");
}

void check_area(const std::uint8_t* bytes, std::size_t capacity, std::size_t reach,
                std::uint16_t count, const char* name)
{
    static char message[128];
    if (count > capacity || count > reach) {
        std::snprintf(message, sizeof message, "%s count %u is past its area", name,
                      unsigned{count});
        fail(message);
    }
    static const std::uint8_t zeros[PROGRAM_AREA_BYTES] = {};
    static_assert(sizeof zeros >= USERID_AREA_BYTES && sizeof zeros >= CONFIG_AREA_BYTES &&
                  sizeof zeros >= EEPROM_AREA_BYTES);
    if (std::memcmp(bytes + count, zeros, capacity - count) == 0) {
        return;
    }
    for (std::size_t p = count; p < capacity; ++p) {
        if (bytes[p] != 0) {
            std::snprintf(message, sizeof message, "%s byte %zu past the count %u is %02X", name, p,
                          unsigned{count}, unsigned{bytes[p]});
            fail(message);
        }
    }
}

void check_outcome(const Outcome& outcome)
{
    if (outcome.ending != Ending::none && outcome.status != 1) {
        fail("a refusal ended the process with a status other than 1");
    }
    const MemoryImage& image = outcome.image;
    check_area(image.program_bytes, PROGRAM_AREA_BYTES, PROGRAM_REACH, image.program_count,
               "program");
    check_area(image.userid_bytes, USERID_AREA_BYTES, USERID_REACH, image.userid_count, "user ID");
    check_area(image.config_bytes, CONFIG_AREA_BYTES, CONFIG_REACH, image.config_count,
               "configuration");
    check_area(image.eeprom_bytes, EEPROM_AREA_BYTES, EEPROM_REACH, image.eeprom_count, "EEPROM");
}

// The first load of an input against the decoder's reading of it.
void check_against_decoder(const Outcome& outcome)
{
    if (outcome.ending != decoded.ending) {
        static char message[160];
        std::snprintf(message, sizeof message, "the load ended by %s, the decoder expects %s",
                      ending_name(outcome.ending), ending_name(decoded.ending));
        fail(message);
    }
    if (outcome.ending != Ending::reader) {
        expect_decoded_image(outcome.image);
    }
}

bool same_image(const MemoryImage& a, const MemoryImage& b)
{
    return a.program_count == b.program_count && a.eeprom_count == b.eeprom_count &&
           a.userid_count == b.userid_count && a.config_count == b.config_count &&
           std::memcmp(a.program_bytes, b.program_bytes, sizeof a.program_bytes) == 0 &&
           std::memcmp(a.userid_bytes, b.userid_bytes, sizeof a.userid_bytes) == 0 &&
           std::memcmp(a.config_bytes, b.config_bytes, sizeof a.config_bytes) == 0 &&
           std::memcmp(a.eeprom_bytes, b.eeprom_bytes, sizeof a.eeprom_bytes) == 0;
}

// Loads a rewrite of the input, when it differs from the input, and demands the outcome of
// the input itself.
void expect_same_as_first(const std::string& rewritten, const std::uint8_t* data, std::size_t size,
                          const char* rewrite)
{
    if (rewritten.size() == size && std::memcmp(rewritten.data(), data, size) == 0) {
        return;
    }
    load(reinterpret_cast<const std::uint8_t*>(rewritten.data()), rewritten.size(), again);
    check_outcome(again);
    static char message[128];
    if (again.ending != first.ending) {
        std::snprintf(message, sizeof message, "%s changes how the load ends", rewrite);
        fail(message);
    }
    if (!same_image(again.image, first.image)) {
        std::snprintf(message, sizeof message, "%s changes the image", rewrite);
        fail(message);
    }
}

// For an input that loaded: the first line, up to its line end or the Ctrl-Z that ends the
// file, is a whole record. One of its digits, chosen by the input, goes to another value: the
// bytes no longer sum to 0, or the byte count no longer fits the line, and the load must end.
// The line alone loads only when it is the end record.
void expect_first_record_checked(const std::string& input)
{
    const std::string line = input.substr(0, input.find_first_of("\r\n\x1A"));
    std::size_t digits = 1;
    while (digits < line.size() && digit_value(line[digits]) >= 0) {
        ++digits;
    }
    if (line.empty() || line[0] != ':' || digits < 11) {
        fail("a file whose first line is not a record loaded");
    }
    std::string changed = input;
    const std::size_t at = 1 + input.size() % (digits - 1);
    const int value = digit_value(changed[at]) ^ 1;
    changed[at] = "0123456789ABCDEF"[value];
    load(reinterpret_cast<const std::uint8_t*>(changed.data()), changed.size(), again);
    if (again.ending != Ending::reader) {
        fail("a changed digit of the first record was not noticed");
    }
    const bool end_record = line[7] == '0' && line[8] == '1';
    load(reinterpret_cast<const std::uint8_t*>(line.data()), line.size(), again);
    if ((again.ending == Ending::reader) == end_record) {
        fail(end_record ? "the end record alone was refused"
                        : "a first line that is not the end record loaded alone");
    }
}

} // namespace

// The reader's way out, in place of the process service's.
void leave_process(int status) { throw ProcessEnded{status}; }

// The console registers the terminal's restoration; no console is opened here.
void at_leaving(LeavingHook) {}

// The console asks whether a deferred ending ended a key wait; nothing is deferred here.
bool ending_noted() { return false; }

// The console keeps a failure's text for a production loop's chip report; no loop here.
void note_failure_text(const char* /*text*/, bool /*add*/) {}

// The reader opens and closes the file through these (hex_reader.cpp is compiled with
// text_file_open and text_file_close renamed to them), so that the stream can be closed when
// the reader throws out of the load while it is open.
bool fuzz_text_file_open(TextFile& file, const char* path)
{
    const bool opened = text_file_open(file, path);
    open_stream = opened ? file.stream : nullptr;
    return opened;
}

void fuzz_text_file_close(TextFile& file)
{
    text_file_close(file);
    open_stream = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The reader's messages go to standard output; the fuzzer's own go to standard error.
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
        dup2(null_fd, STDOUT_FILENO);
        close(null_fd);
    }
    input_fd = memfd_create("hex_reader_fuzz", 0);
    if (input_fd < 0) {
        char path[] = "/tmp/hex_reader_fuzz_XXXXXX";
        input_fd = mkstemp(path);
        if (input_fd >= 0) {
            unlink(path);
        }
    }
    if (input_fd < 0) {
        fail("cannot make the input file");
    }
    std::snprintf(input_path, sizeof input_path, "/proc/self/fd/%d", input_fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    load(data, size, first);
    check_outcome(first);
    decode(input);
    check_against_decoder(first);

    expect_same_as_first(with_line_feeds(input), data, size,
                         "writing every line end as a line feed");
    expect_same_as_first(cut_at_ctrl_z(input), data, size, "cutting the file at its Ctrl-Z");

    std::string lower_case = input;
    for (char& c : lower_case) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    expect_same_as_first(lower_case, data, size, "writing the letters in lower case");

    if (first.ending != Ending::reader) {
        expect_first_record_checked(input);
    }
    return 0;
}
