// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

#include "port/privileges.h"

#include "os/system_calls.h"
#include "port/port_failure.h"

#include <cerrno>
#include <cstring>

// A program installed setuid root (or setgid to the port's group) needs its extra rights
// only to be granted the port. Once the port is open they would only be a danger: the
// program goes on to read files whose names the operator gives.
void drop_extra_privileges()
{
    uid_t real_uid = 0, effective_uid = 0, saved_uid = 0;
    gid_t real_gid = 0, effective_gid = 0, saved_gid = 0;
    if (system_calls.getresuid(&real_uid, &effective_uid, &saved_uid) != 0 ||
        system_calls.getresgid(&real_gid, &effective_gid, &saved_gid) != 0) {
        port_open_failed("cannot read the process's user and group ids: %s. Stopping, "
                         "as the extra rights of a setuid program could not be checked.\n",
                         std::strerror(errno));
    }
    const bool extra_gid = effective_gid != real_gid || saved_gid != real_gid;
    const bool extra_uid = effective_uid != real_uid || saved_uid != real_uid;
    if (!extra_gid && !extra_uid) {
        return;
    }
    // The group goes first: once the user id is given up, the right to change it is gone.
    if (extra_gid && system_calls.setresgid(real_gid, real_gid, real_gid) != 0) {
        port_open_failed("cannot give up the extra group rights: %s. Stopping rather than "
                         "going on with them.\n",
                         std::strerror(errno));
    }
    if (extra_uid && system_calls.setresuid(real_uid, real_uid, real_uid) != 0) {
        port_open_failed("cannot give up the extra user rights: %s. Stopping rather than "
                         "going on with them.\n",
                         std::strerror(errno));
    }
    uid_t uids[3] = {};
    gid_t gids[3] = {};
    if (system_calls.getresuid(&uids[0], &uids[1], &uids[2]) != 0 ||
        system_calls.getresgid(&gids[0], &gids[1], &gids[2]) != 0 || uids[0] != real_uid ||
        uids[1] != real_uid || uids[2] != real_uid || gids[0] != real_gid || gids[1] != real_gid ||
        gids[2] != real_gid) {
        port_open_failed("the extra rights of a setuid program are still held after giving "
                         "them up. Stopping rather than going on with them.\n");
    }
}

bool holds_extra_privileges()
{
    uid_t real_uid = 0, effective_uid = 0, saved_uid = 0;
    gid_t real_gid = 0, effective_gid = 0, saved_gid = 0;
    if (system_calls.getresuid(&real_uid, &effective_uid, &saved_uid) != 0 ||
        system_calls.getresgid(&real_gid, &effective_gid, &saved_gid) != 0) {
        return true;
    }
    return effective_uid != real_uid || saved_uid != real_uid || effective_gid != real_gid ||
           saved_gid != real_gid;
}
