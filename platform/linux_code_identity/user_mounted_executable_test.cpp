#include "platform/linux_code_identity/user_mounted_executable.hpp"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

namespace brackenfold::platform::linux_code_identity {
namespace {

constexpr std::string_view mountinfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "46 27 0:40 / /tmp/.mount_Game1a rw,nosuid,nodev,relatime shared:9 master:2 - fuse.squashfuse squashfuse "
    "rw,user_id=1000,group_id=1000\n"
    "47 22 0:41 / /home/ann/My\\040Files\\134x rw,nosuid - fuse.sshfs ann@host: rw,user_id=1001,group_id=1001\n"
    "48 22 0:42 /sub /mnt/tunnel rw - fuse /dev/fuse rw,group_id=0\n"
    "49 22 0:43 / /mnt/bad\\09 rw - fuse x rw,user_id=5\n"
    "50 22 0:44 / /mnt/short rw - fuse\n";

TEST(MountLine, IsReadFromTheLineOfItsMountWithItsPointUnescapedAndItsOwner) {
    const auto game = mountLineOf(mountinfo, 46);
    ASSERT_TRUE(game);
    EXPECT_EQ(game->device, ::makedev(0, 40));
    // Optional fields (shared, master) stand before the separator.
    EXPECT_EQ(game->mountPoint, "/tmp/.mount_Game1a");
    EXPECT_EQ(game->type, "fuse.squashfuse");
    EXPECT_EQ(game->owner, 1000u);

    // A space and a backslash in the path are written in octal.
    const auto files = mountLineOf(mountinfo, 47);
    ASSERT_TRUE(files);
    EXPECT_EQ(files->mountPoint, "/home/ann/My Files\\x");
    EXPECT_EQ(files->owner, 1001u);

    // No user_id: no owner to trust.
    const auto tunnel = mountLineOf(mountinfo, 48);
    ASSERT_TRUE(tunnel);
    EXPECT_EQ(tunnel->owner, std::nullopt);

    // An escape that is not three octal digits, a line without its
    // source, a mount not in the table, and one whose id only begins
    // another's: none is read.
    EXPECT_EQ(mountLineOf(mountinfo, 49), std::nullopt);
    EXPECT_EQ(mountLineOf(mountinfo, 50), std::nullopt);
    EXPECT_EQ(mountLineOf(mountinfo, 51), std::nullopt);
    EXPECT_EQ(mountLineOf(mountinfo, 4), std::nullopt);
}

TEST(MountLine, IsServedThroughFuseOnlyForFuseTypes) {
    const struct {
        std::string_view type;
        bool fuse;
    } cases[] = {
        {"fuse", true},           {"fuse.squashfuse", true}, {"fuseblk", true}, {"fuseblk.ntfs-3g", true},
        {"fusectl", false},       {"fuse.", true},           {"ext4", false},   {"overlay", false},
        {"xfuse.sshfs", false},   {"", false},
    };
    for (const auto& [type, fuse] : cases) EXPECT_EQ(isFuseType(type), fuse) << type;
}

}  // namespace
}  // namespace brackenfold::platform::linux_code_identity
