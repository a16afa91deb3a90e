#pragma once

// Why the shared directory refuses the rules document, told from what the
// file system and the account's groups show, so that the not-enforced notice
// names something the user can act on rather than a guess.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/paths/shared_location.hpp"

namespace brackenfold::app {

enum class RulesWriteObstacle {
    // Nothing visible stands in the way: a passing fault.
    none,
    // No directory at the shared path (nothing there, or not a directory).
    directoryMissing,
    readOnlyFileSystem,
    // The account is not in the shared group and the directory refuses it.
    notInGroup,
    // In the group (or the group does not matter), yet the modes refuse it.
    notWritable,
};

// Whose write is being judged; the modes are weighed for this account, so
// the judgement holds for any account, not only the one running.
struct AccountCredentials {
    uid_t user = 0;
    gid_t group = 0;
    std::vector<gid_t> supplementaryGroups;

    static AccountCredentials ofThisProcess();
};

RulesWriteObstacle rulesWriteObstacle(const platform::paths::SharedLocation& location,
                                      const AccountCredentials& account);

// The not-enforced notice's explanation, ending in the obstacle's cause.
std::string notEnforcedExplanation(RulesWriteObstacle obstacle, const platform::paths::SharedLocation& location);

// The cause in a few words, for the diagnostics log.
std::string obstacleCause(RulesWriteObstacle obstacle, const platform::paths::SharedLocation& location);

}  // namespace brackenfold::app
