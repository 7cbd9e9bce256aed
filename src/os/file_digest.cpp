// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "os/file_digest.h"

#include "os/shared_files.h"

#include <nettle/sha2.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Hashes what `fd` holds to its end into `context`; false, with `failure` set, when a read fails.
bool hash_to_end(int fd, sha256_ctx& context, std::string& failure)
{
    unsigned char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = std::strerror(errno);
            return false;
        }
        sha256_update(&context, std::size_t(got), buffer);
    }
}

} // namespace

std::string file_sha256(const std::string& path, std::string& failure)
{
    int error_number = 0;
    const int fd = open_regular_file(path, O_RDONLY, error_number);
    if (fd < 0) {
        failure = error_number == 0 ? "not a regular file" : std::strerror(error_number);
        return "";
    }
    sha256_ctx context;
    sha256_init(&context);
    const bool read_whole = hash_to_end(fd, context, failure);
    close(fd);
    if (!read_whole) {
        return "";
    }
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0Fu];
    }
    failure.clear();
    return text;
}
