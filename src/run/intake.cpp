// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "run/intake.h"

#include "image/hex_reader.h"
#include "image/memory_image.h"

void take_in_hex_file(const char* path)
{
    empty_image();
    load_hex_file(path);
    refuse_image_larger_than_chip(path);
    refuse_words_wider_than_a_cell(path);
}
