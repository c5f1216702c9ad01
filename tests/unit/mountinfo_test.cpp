#include "platform/linux/mountinfo.h"

#include <gtest/gtest.h>

namespace dh::platform {
namespace {

const char kTable[] =
    "21 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "22 21 0:5 / /proc rw shared:2 - proc proc rw\n"
    "30 21 0:40 / /data/with\\040space rw - tmpfs tmpfs rw\n"
    "31 21 0:41 / /srv/a\\134b rw - fuse.sshfs host: rw\n"
    "32 21 0:42 / /home/user/projects rw - nfs server:/p rw\n";

TEST(MountedBelow, FindsMountPointsStrictlyBelowADirectory) {
    struct Case {
        const char* dir;
        bool want;
    };
    const Case cases[] = {
        {"/", true},                   // everything but "/" itself lies below it
        {"/home", true},               // /home/user/projects
        {"/home/user", true},
        {"/home/user/projects", false},  // the mount point itself is not below
        {"/home/user/projects/x", false},
        {"/home/us", false},           // a prefix of a name is not a parent
        {"/data", true},               // "\040" is a space
        {"/data/with space", false},
        {"/srv", true},                // "\134" is a backslash
        {"/usr", false},
    };
    for (const Case& c : cases) EXPECT_EQ(mountedBelow(kTable, c.dir), c.want) << c.dir;
}

TEST(MountedBelow, MalformedLinesAreSkipped) {
    EXPECT_FALSE(mountedBelow("", "/"));
    EXPECT_FALSE(mountedBelow("garbage\n1 2 3\n", "/"));
    EXPECT_TRUE(mountedBelow("garbage\n1 2 3 / /mnt/x rw\n", "/mnt"));
}

}  // namespace
}  // namespace dh::platform
