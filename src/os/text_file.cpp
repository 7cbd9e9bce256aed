// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "os/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both marks are ints so that they compare directly with what getc returns, EOF included.
constexpr int CARRIAGE_RETURN = 0x0D;
constexpr int CONTROL_Z = 0x1A; // the end-of-file mark of DOS text files

constexpr int MAX_OUTPUT_FILES = 4;
// Non-owning pointers, null where a slot is free. Registering, unregistering and the lookup by
// identity all work on this one table.
OutputFile* output_files[MAX_OUTPUT_FILES] = {};
// Static, so the phrase outlives the call that returns it. The next output_file cause overwrites
// it.
char cause_text[160];

// An EOF from getc: the end of the file, or a read that failed, which ends the reading too.
void reached_eof(TextFile& file)
{
    // The caller sets errno to 0 before getc, so a nonzero value here comes from the failed read.
    // EIO stands in when the read left none.
    file.ended = true;
    if (std::ferror(file.stream) != 0) {
        file.fault = TextFileFault::read_error;
        file.error = errno != 0 ? errno : EIO;
    }
}

// Device and inode together identify a file whatever path led to it, so a hard link or another
// spelling of the name still matches.
OutputFile* output_file_at(dev_t device, ino_t inode)
{
    for (OutputFile* output : output_files) {
        if (output != nullptr && output->device == device && output->inode == inode) {
            return output;
        }
    }
    return nullptr;
}

} // namespace

bool text_file_open(TextFile& file, const char* path)
{
    // The reset forgets an earlier stream without closing it, so a file that is still open must go
    // through text_file_close first.
    file = TextFile{};
    // Not blocking: a named pipe must be refused, not waited on for a writer.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        file.fault = TextFileFault::cannot_open;
        file.error = errno;
        file.ended = true;
        return false;
    }
    struct stat info {};
    // Asked of the descriptor, not the path: the file checked is then the very one that will be
    // read, even if the name is changed meanwhile.
    if (fstat(fd, &info) != 0) {
        file.fault = TextFileFault::read_error;
        file.error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        file.fault = TextFileFault::not_regular;
        // An error of 0 makes text_file_cause answer with its own "Not a regular file" instead of
        // a system message.
        file.error = S_ISDIR(info.st_mode) ? EISDIR : 0;
    } else if (OutputFile* output = output_file_at(info.st_dev, info.st_ino)) {
        output->refused_as_input = 1;
        file.fault = TextFileFault::output_file;
        file.output_role = output->role;
    }
    if (file.fault == TextFileFault::none) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // Binary mode: the line ends and the Ctrl-Z are handled here, the same on every
        // platform, and NUL bytes come through as they are.
        file.stream = fdopen(fd, "rb");
        if (file.stream == nullptr) {
            file.fault = TextFileFault::read_error;
            file.error = errno;
        }
    }
    if (file.fault != TextFileFault::none) {
        // Without a stream nothing else owns the descriptor. The fault's errno is already stored,
        // so close cannot disturb it.
        if (file.stream == nullptr) {
            close(fd);
        }
        file.ended = true;
        return false;
    }
    return true;
}

std::size_t text_file_read_line(TextFile& file, char* line, std::size_t limit)
{
    std::size_t count = 0;
    if (file.stream == nullptr) {
        file.ended = true;
    }
    // Comes before the test of ended, because line ends read ahead are still owed after the end of
    // the file. The limit test keeps line[1] inside a buffer of limit + 1 characters.
    if (file.pending_line_ends > 0 && limit > 0) {
        --file.pending_line_ends;
        line[0] = '\n';
        line[1] = '\0';
        return 1;
    }
    // A line longer than the limit comes in pieces: with a limit of 4, "ABCDEF" and its line feed
    // give "ABCD", then "EF" with the newline.
    while (count < limit && !file.ended) {
        errno = 0;
        int c = std::getc(file.stream);
        if (c == EOF) {
            reached_eof(file);
            break;
        }
        if (c == CONTROL_Z) {
            file.ended = true;
            break;
        }
        if (c == CARRIAGE_RETURN) {
            // A run of carriage returns: one line end with the line feed that follows it,
            // else one line end each.
            unsigned returns = 1;
            errno = 0;
            // For A, CR, CR, B this call returns "A\n" and leaves one pending line end, so the
            // next returns "\n" and the one after starts at B. For A, CR, CR, LF nothing is left
            // pending.
            while ((c = std::getc(file.stream)) == CARRIAGE_RETURN) {
                ++returns;
            }
            if (c != '\n') {
                if (c == EOF) {
                    reached_eof(file);
                } else {
                    // One character of push-back is all that stdio guarantees, and no more is
                    // needed. A Ctrl-Z put back here ends the file on a later call.
                    std::ungetc(c, file.stream);
                }
                file.pending_line_ends = returns - 1;
            }
            c = '\n';
        }
        line[count++] = char(c);
        if (c == '\n') {
            break;
        }
    }
    if (file.fault == TextFileFault::read_error) {
        count = 0;
    }
    line[count] = '\0';
    return count;
}

const char* text_file_cause(const TextFile& file)
{
    switch (file.fault) {
    case TextFileFault::not_regular:
        return file.error != 0 ? std::strerror(file.error) : "Not a regular file";
    case TextFileFault::output_file:
        std::snprintf(cause_text, sizeof cause_text, "The same file as %s, which this run writes",
                      file.output_role != nullptr ? file.output_role : "an output");
        return cause_text;
    case TextFileFault::cannot_open:
    case TextFileFault::read_error:
        return std::strerror(file.error);
    case TextFileFault::none:
        break;
    }
    return "No error";
}

void text_file_close(TextFile& file)
{
    if (file.stream != nullptr) {
        std::fclose(file.stream);
        file.stream = nullptr;
    }
    file.ended = true;
}

bool files_in_folder_ending_in(const char* folder, const char* suffix,
                               std::vector<std::string>& names, int& error)
{
    names.clear();
    DIR* listing = opendir(folder);
    if (listing == nullptr) {
        error = errno;
        return false;
    }
    const std::size_t suffix_length = std::strlen(suffix);
    while (const dirent* entry = readdir(listing)) {
        const std::size_t length = std::strlen(entry->d_name);
        struct stat info {};
        // The strict comparison leaves out a file named just like the suffix: for ".hex", "A.HEX"
        // matches from offset 1, while ".hex" itself is skipped.
        if (length > suffix_length &&
            strcasecmp(entry->d_name + length - suffix_length, suffix) == 0 &&
            fstatat(dirfd(listing), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode)) {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    return true;
}

void register_output_file(OutputFile* file)
{
    for (OutputFile*& slot : output_files) {
        if (slot == nullptr || slot == file) {
            slot = file;
            return;
        }
    }
}

void unregister_output_file(OutputFile* file)
{
    // No stop at the first match: a file registered again after an earlier slot came free sits in
    // two slots, and both must be cleared.
    for (OutputFile*& slot : output_files) {
        if (slot == file) {
            slot = nullptr;
        }
    }
}

const char* output_file_role(dev_t device, ino_t inode)
{
    const OutputFile* output = output_file_at(device, inode);
    return output != nullptr ? output->role : nullptr;
}

PathParts split_path(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    // "/a.hex" gives "/" and "a.hex"; "out/" gives "out" and an empty name.
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}
