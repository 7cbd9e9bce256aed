// File service: a file read as text, line by line.
#pragma once

#include <cstddef>
#include <cstdio>

// Text reading drops every carriage return wherever it stands, and a Ctrl-Z (0x1A) ends the
// file: nothing at or after it is read.
struct TextFile {
    std::FILE* stream = nullptr;
    bool ended = false;
};

bool text_file_open(TextFile& file, const char* path);

// Reads the characters up to and including the next newline, but no more than `limit`, into
// `line`, which must hold `limit` + 1 characters; the line is terminated. Returns the number
// of characters stored (0 when nothing was left to read). A line may hold NUL characters, so
// callers use the count, not the terminator.
std::size_t text_file_read_line(TextFile& file, char* line, std::size_t limit);

void text_file_close(TextFile& file);
