// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "support/small_file_system.h"

#include <filesystem>
#include <sys/mount.h>
#include <unistd.h>

SmallFileSystem::SmallFileSystem(const std::string& folder, const char* size) : folder_(folder)
{
    std::filesystem::create_directory(folder);
    mounted_ = geteuid() == 0 && mount("tmpfs", folder.c_str(), "tmpfs", 0,
                                       (std::string("size=") + size).c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem()
{
    if (mounted_) {
        umount(folder_.c_str());
    }
}
