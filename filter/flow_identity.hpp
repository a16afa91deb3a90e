#pragma once

// Turns the token of the process behind a flow into the identity the core
// judges by: process id, code identifier, team, and whether the code is the
// operating system's own. Holds no state of its own; may block while the
// code-identity source examines the process.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/code_identity/code_identity.hpp"

namespace brackenfold::filter {

class FlowIdentity {
public:
    struct Resolved {
        // -1 when there is no usable token.
        std::int32_t pid = -1;
        std::optional<std::string> signingId;
        std::optional<std::string> teamId;
        // Absent when the check cannot be run.
        std::optional<bool> isApplePlatformBinary;

        friend bool operator==(const Resolved&, const Resolved&) = default;
    };

    // No token, or one that cannot be examined at all.
    static Resolved unknown() { return {}; }

    explicit FlowIdentity(platform::code_identity::CodeIdentitySource& source) : source_(source) {}

    // Absent while the token's process runs on but its code cannot be read
    // (its main thread ended, it replaced its program, procfs failed): such
    // a process is no unknown one, and may be anything.
    std::optional<Resolved> resolve(std::optional<std::span<const std::uint8_t>> auditToken) const;

private:
    // The token's process id with whatever the code tells about itself; the
    // process id alone when the code cannot be examined because the process
    // has gone.
    std::optional<Resolved> signingIdentity(std::int32_t pid, std::span<const std::uint8_t> auditToken) const;

    platform::code_identity::CodeIdentitySource& source_;
};

}  // namespace brackenfold::filter
