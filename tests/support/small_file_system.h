// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// A full disk, as it happens: a small tmpfs mounted over a folder of a test's own.
#pragma once

#include <string>

class SmallFileSystem {
public:
    // Makes `folder` and mounts a tmpfs of `size` there (as mount(8) takes it: "16k"), where
    // the tests may mount one (root, and the right to mount); unmounted with the object.
    SmallFileSystem(const std::string& folder, const char* size);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    // False where none could be mounted: the test is then skipped, for SKIPPED_BECAUSE.
    bool mounted() const { return mounted_; }
    static constexpr const char* SKIPPED_BECAUSE =
        "a small file system cannot be mounted here (needs root and the right to mount)";

private:
    std::string folder_;
    bool mounted_ = false;
};
