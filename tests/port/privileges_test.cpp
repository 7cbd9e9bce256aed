// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright (C) 2026 the vizezoro developers

// The program installed with extra rights, run by an unprivileged user: a setuid-root copy
// and a setgid-lp copy of the binary in a temporary folder, started as "nobody". With its
// rights the program opens nothing but a ppdev device, tells nothing about files the user
// cannot see, and gives the rights up before it reads or writes anything the user names.
#include "support/chip_memory.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const std::string REFUSAL =
    ": not opened: this program runs with extra rights (it is installed setuid or setgid), and "
    "with them it opens nothing but a parallel port of the ppdev driver, a character device "
    "such as /dev/parport0. Name one in VIZEZORO_PORT.\n";

// No ppdev port has this minor number, loaded driver or not: opening the node finds no port.
constexpr unsigned UNUSED_PARPORT_MINOR = 200;

std::string no_port_message(const std::string& path)
{
    return "vizezoro: " + path +
           ": no parallel port answers behind this device node. Check that the port exists and "
           "is enabled (ls /proc/sys/dev/parport/) and that the ppdev driver is loaded "
           "(\"modprobe ppdev\").\n";
}

class ExtraRights : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "a setuid-root copy of the program can be made only by root";
        }
        struct statvfs fs {};
        if (statvfs(dir.path().c_str(), &fs) != 0 || (fs.f_flag & ST_NOSUID) != 0) {
            GTEST_SKIP() << dir.path() << " is on a file system mounted nosuid";
        }
        const passwd* user = getpwnam("nobody");
        const group* lp = getgrnam("lp");
        if (user == nullptr || lp == nullptr) {
            GTEST_SKIP() << "this system has no user nobody or no group lp";
        }
        nobody_uid = user->pw_uid;
        nobody_gid = user->pw_gid;
        lp_gid = lp->gr_gid;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    }

    // A copy of the program owned by root and `group`, with `mode` (the set-id bits last:
    // a change of owner clears them).
    std::string install(const std::string& name, gid_t group, mode_t mode)
    {
        std::string path = dir.file(name);
        std::filesystem::copy_file(VIZEZORO_BINARY, path);
        EXPECT_EQ(chown(path.c_str(), 0, group), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }

    // A character device node of the driver `major_number`, owned by root and `group`.
    std::string device(const std::string& path, unsigned major_number, gid_t group, mode_t mode)
    {
        EXPECT_EQ(mknod(path.c_str(), S_IFCHR | mode, makedev(major_number, UNUSED_PARPORT_MINOR)),
                  0)
            << std::strerror(errno);
        EXPECT_EQ(chown(path.c_str(), 0, group), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }

    ProgramResult run_as_nobody(const std::string& binary, std::vector<std::string> args,
                                std::map<std::string, std::string> env, const std::string& keys)
    {
        const uid_t uid = nobody_uid;
        const gid_t gid = nobody_gid;
        const auto become_nobody = [uid, gid] {
            if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
                setresuid(uid, uid, uid) != 0) {
                _exit(77);
            }
        };
        ProgramResult r =
            run_program({std::move(args), std::move(env), keys, {}, become_nobody, binary});
        EXPECT_NE(r.status, 77) << "cannot become nobody";
        return r;
    }

    TempDir dir;
    uid_t nobody_uid = 0;
    gid_t nobody_gid = 0;
    gid_t lp_gid = 0;
};

// Setuid root, VIZEZORO_PORT naming files in a folder only root may read: a file, a device
// of another driver, a name that does not exist. The refusal is word for word the same, and
// neither file was opened (inotify sees every open, even root's).
TEST_F(ExtraRights, SetuidRootOpensNothingButAPpdevDevice)
{
    const std::string binary = install("vizezoro", 0, 04755);
    const std::string hidden = dir.file("hidden");
    ASSERT_EQ(mkdir(hidden.c_str(), 0700), 0);
    const std::string file = hidden + "/secret";
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string other_device = device(hidden + "/null", 1, 0, 0600);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, file.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY), 0);
    ASSERT_GE(inotify_add_watch(watch, other_device.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY), 0);

    for (const std::string& path : {hidden + "/missing", file, other_device}) {
        SCOPED_TRACE(path);
        const ProgramResult r = run_as_nobody(binary, {}, {{"VIZEZORO_PORT", path}}, "");
        EXPECT_EQ(r.err, "vizezoro: " + path + REFUSAL);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
    }
    char events[4096];
    EXPECT_EQ(read(watch, events, sizeof events), -1) << "a file was opened";
    close(watch);
}

// A ppdev node is opened with root's rights, in a folder the user cannot even enter: here
// the node has no port behind it, which the open reports.
TEST_F(ExtraRights, SetuidRootOpensAPpdevDeviceWithItsRights)
{
    const std::string binary = install("vizezoro", 0, 04755);
    const std::string hidden = dir.file("hidden");
    ASSERT_EQ(mkdir(hidden.c_str(), 0700), 0);
    const std::string port = device(hidden + "/parport", 99, 0, 0600);
    const ProgramResult r = run_as_nobody(binary, {}, {{"VIZEZORO_PORT", port}}, "");
    EXPECT_EQ(r.err, no_port_message(port));
    EXPECT_EQ(r.status, 1);
}

// GPIO lines need no extra rights, and the chip and lines are the operator's to name: a
// setuid installation opens none, whether the chip exists or not.
TEST_F(ExtraRights, SetuidRootRefusesGpioLines)
{
    const std::string binary = install("vizezoro", 0, 04755);
    for (const std::string chip : {"gpiochip0", "/root/no-such-chip"}) {
        const std::string path = chip.starts_with("/") ? chip : "/dev/" + chip;
        const ProgramResult r = run_as_nobody(
            binary, {"--info"},
            {{"VIZEZORO_PORT", "gpio:" + chip}, {"VIZEZORO_GPIO_LINES", GPIO_WIRING}}, "");
        EXPECT_EQ(r.err, "vizezoro: " + path +
                             ": not opened: this program runs with extra rights (it is installed "
                             "setuid or setgid), and with them it opens nothing but a parallel "
                             "port of the ppdev driver. GPIO lines need no extra rights: run a "
                             "copy without the set-id bit, as a member of the chip's group (gpio "
                             "on Raspberry Pi OS).\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
    }
}

// Installed setgid lp: the port's group opens a node of that group and no other, and the
// simulated programmer runs without the group's rights.
TEST_F(ExtraRights, ASetgidLpInstallationKeepsWorking)
{
    const std::string binary = install("vizezoro", lp_gid, 02755);
    const std::string lp_port = device(dir.file("lp-port"), 99, lp_gid, 0660);
    ProgramResult r = run_as_nobody(binary, {}, {{"VIZEZORO_PORT", lp_port}}, "");
    EXPECT_EQ(r.err, no_port_message(lp_port));
    EXPECT_EQ(r.status, 1);

    const std::string root_port = device(dir.file("root-port"), 99, 0, 0660);
    r = run_as_nobody(binary, {}, {{"VIZEZORO_PORT", root_port}}, "");
    EXPECT_TRUE(r.err.starts_with("vizezoro: " + root_port + ": permission denied.")) << r.err;
    EXPECT_EQ(r.status, 1);

    const std::string workshop = dir.file("workshop");
    ASSERT_EQ(mkdir(workshop.c_str(), 0755), 0);
    ASSERT_EQ(chown(workshop.c_str(), nobody_uid, nobody_gid), 0);
    const std::string image = dir.write("image.hex", hex_words(0, {0x2805, 0x3001}) +
                                                         hex_words(0x2007, {0x3FE4}) + HEX_END);
    const std::string memory = workshop + "/chip.hex";
    r = run_as_nobody(binary, {image}, {{"VIZEZORO_PORT", "sim"}, {"VIZEZORO_SIM_MEMORY", memory}},
                      "y  x");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("sim: 0 violations"), std::string::npos) << r.err;
    EXPECT_EQ(read_chip_memory(memory).program[1], 0x3001);

    // A folder that only the group may write to: the simulator no longer has its rights.
    const std::string group_folder = dir.file("group-folder");
    ASSERT_EQ(mkdir(group_folder.c_str(), 0775), 0);
    ASSERT_EQ(chown(group_folder.c_str(), 0, lp_gid), 0);
    const std::string group_memory = group_folder + "/chip.hex";
    r = run_as_nobody(binary, {image},
                      {{"VIZEZORO_PORT", "sim"}, {"VIZEZORO_SIM_MEMORY", group_memory}}, "y  x");
    EXPECT_EQ(r.err, "vizezoro: cannot create VIZEZORO_SIM_MEMORY file " + group_memory +
                         ": Permission denied\n");
    EXPECT_EQ(r.status, 1);
}

} // namespace
