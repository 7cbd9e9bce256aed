// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// libFuzzer target: arbitrary bytes as a hex file, loaded into the memory image the way a
// run loads it, then the checks that a run makes before anything is burned.
//
// The reader ends the process on a line that is not a record, on a file without its end
// record, on an image too large for the chip and on one without a configuration word. Here
// leave_process throws back to the fuzz entry instead, and the stream that the reader had
// open is closed, so that one input cannot leak into the next.
//
// After each input the image must hold together: no count past its area, no byte past a count
// other than 0. Three rewrites of the input must load to the same image with the same ending,
// since the file service reads every line end (LF, CR LF, a lone CR) as a line feed, a Ctrl-Z
// ends the file, and letters read the same in either case (a hexadecimal digit as a digit,
// any other as a fault). A file that loads must stop loading when one digit of its first
// record changes (the checksum or the byte count no longer fits), and its first line alone
// must load only when it is the end record.
#include "image/hex_reader.h"
#include "image/memory_image.h"
#include "os/process.h"
#include "os/text_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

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

// The chip's sizes, which refuse_image_larger_than_chip holds an image to.
constexpr std::size_t CHIP_PROGRAM_BYTES = 2 * std::size_t{CHIP_PROGRAM_WORDS};

struct Outcome {
    bool load_ended = false; // load_hex_file ended the process
    int load_status = 0;
    bool refused = false; // refuse_image_larger_than_chip ended the process
    int refuse_status = 0;
    bool no_config = false; // refuse_image_without_config ended the process
    int no_config_status = 0;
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

// Loads the input as a run does (an image cleared at the start of the process, then the
// load, then the size check) and records how it ended.
void load(const std::uint8_t* data, std::size_t size, Outcome& outcome)
{
    write_input(data, size);
    clear_image();
    memory_image.program_count = 0;
    memory_image.eeprom_count = 0;
    memory_image.userid_count = 0;
    memory_image.config_count = 0;

    outcome.load_ended = false;
    outcome.refused = false;
    try {
        load_hex_file(input_path);
        open_stream = nullptr; // closed by the reader itself
    } catch (const ProcessEnded& ended) {
        outcome.load_ended = true;
        outcome.load_status = ended.status;
        if (open_stream != nullptr) {
            std::fclose(open_stream);
            open_stream = nullptr;
        }
    }
    outcome.no_config = false;
    if (!outcome.load_ended) {
        try {
            refuse_image_larger_than_chip(input_path);
        } catch (const ProcessEnded& ended) {
            outcome.refused = true;
            outcome.refuse_status = ended.status;
        }
    }
    if (!outcome.load_ended && !outcome.refused) {
        try {
            refuse_image_without_config(input_path);
        } catch (const ProcessEnded& ended) {
            outcome.no_config = true;
            outcome.no_config_status = ended.status;
        }
    }
    outcome.image = memory_image;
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
    if (outcome.load_ended && outcome.load_status != 1) {
        fail("the reader ended the process with a status other than 1");
    }
    if (outcome.refused && outcome.refuse_status != 1) {
        fail("the size check ended the process with a status other than 1");
    }
    if (outcome.no_config && outcome.no_config_status != 1) {
        fail("the configuration check ended the process with a status other than 1");
    }
    const bool whole_config = outcome.image.config_brought[0] && outcome.image.config_brought[1];
    if (!outcome.load_ended && !outcome.refused && outcome.no_config == whole_config) {
        fail(whole_config ? "an image with its configuration word was refused"
                          : "an image without a configuration word was let through");
    }
    const MemoryImage& image = outcome.image;
    check_area(image.program_bytes, PROGRAM_AREA_BYTES, PROGRAM_REACH, image.program_count,
               "program");
    check_area(image.userid_bytes, USERID_AREA_BYTES, USERID_REACH, image.userid_count, "user ID");
    check_area(image.config_bytes, CONFIG_AREA_BYTES, CONFIG_REACH, image.config_count,
               "configuration");
    check_area(image.eeprom_bytes, EEPROM_AREA_BYTES, EEPROM_REACH, image.eeprom_count, "EEPROM");
    if (!outcome.load_ended) {
        const bool too_large =
            image.program_count > CHIP_PROGRAM_BYTES || image.eeprom_count > CHIP_EEPROM_BYTES;
        if (too_large != outcome.refused) {
            fail(too_large ? "an image larger than the chip was let through"
                           : "an image that fits the chip was refused");
        }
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
    if (again.load_ended != first.load_ended || again.refused != first.refused ||
        again.no_config != first.no_config) {
        std::snprintf(message, sizeof message, "%s changes how the load ends", rewrite);
        fail(message);
    }
    if (!same_image(again.image, first.image)) {
        std::snprintf(message, sizeof message, "%s changes the image", rewrite);
        fail(message);
    }
}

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
    if (!again.load_ended) {
        fail("a changed digit of the first record was not noticed");
    }
    const bool end_record = line[7] == '0' && line[8] == '1';
    load(reinterpret_cast<const std::uint8_t*>(line.data()), line.size(), again);
    if (again.load_ended == end_record) {
        fail(end_record ? "the end record alone was refused"
                        : "a first line that is not the end record loaded alone");
    }
}

} // namespace

// The reader's way out, in place of the process service's.
void leave_process(int status) { throw ProcessEnded{status}; }

// The console registers the terminal's restoration; no console is opened here.
void at_leaving(LeavingHook) {}

// The reader opens the file through this (hex_reader.cpp is compiled with text_file_open
// renamed to it), so that the stream can be closed when the reader throws out of the load.
bool fuzz_text_file_open(TextFile& file, const char* path)
{
    const bool opened = text_file_open(file, path);
    open_stream = opened ? file.stream : nullptr;
    return opened;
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
    load(data, size, first);
    check_outcome(first);

    const std::string input(reinterpret_cast<const char*>(data), size);

    // Carriage returns before a line feed go; every other one becomes a line feed.
    std::string line_feeds;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] != '\r') {
            line_feeds += input[i];
            continue;
        }
        std::size_t run = input.find_first_not_of('\r', i);
        if (run == std::string::npos || input[run] != '\n') {
            line_feeds += '\n';
        }
    }
    expect_same_as_first(line_feeds, data, size, "writing every line end as a line feed");

    expect_same_as_first(input.substr(0, input.find('\x1A')), data, size,
                         "cutting the file at its Ctrl-Z");

    std::string lower_case = input;
    for (char& c : lower_case) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    expect_same_as_first(lower_case, data, size, "writing the letters in lower case");

    if (!first.load_ended) {
        expect_first_record_checked(input);
    }
    return 0;
}
