/*
 * Finds out why a write to the shared directory fails and puts the cause into words. The checks
 * run from the most basic cause to the most specific: the path, the file system, the directory's
 * modes, then group membership, and the first that applies is the answer. The result is an enum
 * that two functions turn into text, a long one for the user and a short one for the log. Nothing
 * is written to the directory to find out; the answer comes from its metadata and the given
 * credentials.
 */
#include "app/services/rules/rules_write_obstacle.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/paths/directory.hpp"

namespace brackenfold::app {
namespace {

// The primary group is compared separately because the supplementary list need not contain it.
bool isMember(gid_t group, const AccountCredentials& account) {
    return account.group == group || std::ranges::find(account.supplementaryGroups, group) !=
                                         account.supplementaryGroups.end();
}

// Creating a file needs write and search permission in the directory, taken
// from the first class that applies to the account: owner, group, others.
bool mayCreateIn(const struct stat& directory, const AccountCredentials& account) {
    if (account.user == 0) return true;
    const mode_t mode = directory.st_mode;
    // The first matching class decides alone, with no fallback to a later one: an owner facing
    // mode 0577 is refused although group and others may write.
    if (directory.st_uid == account.user) return (mode & (S_IWUSR | S_IXUSR)) == (S_IWUSR | S_IXUSR);
    if (isMember(directory.st_gid, account)) return (mode & (S_IWGRP | S_IXGRP)) == (S_IWGRP | S_IXGRP);
    return (mode & (S_IWOTH | S_IXOTH)) == (S_IWOTH | S_IXOTH);
}

}  // namespace

AccountCredentials AccountCredentials::ofThisProcess() {
    AccountCredentials account{.user = ::geteuid(), .group = ::getegid(), .supplementaryGroups = {}};
    // A size of zero asks for the number of groups without storing any.
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        account.supplementaryGroups.resize(static_cast<std::size_t>(count));
        const int filled = ::getgroups(count, account.supplementaryGroups.data());
        // The second call may return fewer groups than were counted, or -1 on failure; shrinking
        // to that result, with -1 taken as 0, leaves no zero-filled entries that would pass for
        // membership of group 0.
        account.supplementaryGroups.resize(static_cast<std::size_t>(std::max(filled, 0)));
    }
    return account;
}

RulesWriteObstacle rulesWriteObstacle(const platform::paths::SharedLocation& location,
                                      const AccountCredentials& account) {
    struct stat directory {};
    if (::stat(location.directory.c_str(), &directory) != 0) {
        // ENOTDIR means that a parent in the path is not a directory, so the shared directory
        // cannot exist either. Other errors, such as a parent that may not be searched, count as a
        // refusal.
        return errno == ENOENT || errno == ENOTDIR ? RulesWriteObstacle::directoryMissing
                                                   : RulesWriteObstacle::notWritable;
    }
    if (!S_ISDIR(directory.st_mode)) return RulesWriteObstacle::directoryMissing;
    struct statvfs fileSystem {};
    // This must come before the modes, since a read-only mount refuses even root, whom mayCreateIn
    // accepts at once. If statvfs itself fails, the modes decide.
    if (::statvfs(location.directory.c_str(), &fileSystem) == 0 && (fileSystem.f_flag & ST_RDONLY) != 0) {
        return RulesWriteObstacle::readOnlyFileSystem;
    }
    // Asked before the group, so that an account outside it is not told to join when the directory
    // already admits it.
    if (mayCreateIn(directory, account)) return RulesWriteObstacle::none;
    const auto shared = platform::paths::groupId(location.groupName);
    // A group name that yields no id is reported like a missing membership.
    if (!shared || !isMember(*shared, account)) return RulesWriteObstacle::notInGroup;
    return RulesWriteObstacle::notWritable;
}

std::string notEnforcedExplanation(RulesWriteObstacle obstacle, const platform::paths::SharedLocation& location) {
    const std::string directory = location.directory.string();
    std::string text =
        "Brackenfold couldn\xE2\x80\x99t write your rules to the location the filter reads, so they aren\xE2\x80\x99t "
        "being enforced yet. They\xE2\x80\x99re saved on this computer and Brackenfold keeps retrying \xE2\x80\x94 ";
    switch (obstacle) {
        case RulesWriteObstacle::none:
            return text + "this usually clears itself within a few seconds of the filter service running.";
        case RulesWriteObstacle::directoryMissing:
            return text + "but the shared directory " + directory +
                   " does not exist. Installing Brackenfold creates it.";
        case RulesWriteObstacle::readOnlyFileSystem:
            return text + "but the shared directory " + directory + " is on a read-only file system.";
        case RulesWriteObstacle::notInGroup:
            return text + "but your account is not in the group " + location.groupName + ", which may write " +
                   directory + ". Add your account to the group, then log out and in again.";
        case RulesWriteObstacle::notWritable:
            return text + "but your account may not write the shared directory " + directory + ".";
    }
    // Reached only by a value outside the enumerators; the general sentence then stands without a
    // cause.
    return text;
}

std::string obstacleCause(RulesWriteObstacle obstacle, const platform::paths::SharedLocation& location) {
    switch (obstacle) {
        case RulesWriteObstacle::none: return "no cause visible; a passing fault";
        case RulesWriteObstacle::directoryMissing: return "the shared directory does not exist";
        case RulesWriteObstacle::readOnlyFileSystem: return "the shared directory is on a read-only file system";
        case RulesWriteObstacle::notInGroup: return "this account is not in the group " + location.groupName;
        case RulesWriteObstacle::notWritable: return "the shared directory's modes refuse this account";
    }
    return {};
}

}  // namespace brackenfold::app
