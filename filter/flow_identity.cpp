/*
 * Checks a flow's token for presence and length, reads the process id out of it and asks the
 * source what code runs there. Only when that yields nothing does it ask whether the process still
 * runs. A token of the right length therefore ends as a full identity, as a bare process id, or as
 * no answer.
 */
#include "filter/flow_identity.hpp"

#include "platform/code_identity/audit_token.hpp"

namespace brackenfold::filter {

namespace code_identity = platform::code_identity;

std::optional<FlowIdentity::Resolved> FlowIdentity::resolve(std::optional<std::span<const std::uint8_t>> auditToken) const {
    if (!auditToken) return unknown();
    if (auditToken->size() != code_identity::auditTokenSize) return unknown();
    // The returns above leave only tokens of exactly auditTokenSize bytes to reach processIdOf.
    return signingIdentity(code_identity::processIdOf(*auditToken), *auditToken);
}

std::optional<FlowIdentity::Resolved> FlowIdentity::signingIdentity(std::int32_t pid,
                                                                   std::span<const std::uint8_t> auditToken) const {
    const auto code = source_.identify(pid, auditToken);
    // Asked after the examination failed: a process that ends meanwhile has
    // gone with its sockets.
    if (!code && source_.runsOn(pid, auditToken)) return std::nullopt;
    if (!code) return Resolved{.pid = pid};
    return Resolved{
        .pid = pid,
        .signingId = code->identifier,
        .teamId = code->teamIdentifier,
        .isApplePlatformBinary = code->platformBinary,
    };
}

}  // namespace brackenfold::filter
