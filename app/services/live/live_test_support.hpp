/*
 * Lets a test name only the fields it cares about: the other members of FlowFields keep their
 * defaults, and flow() copies them all into a record. Designated initializers must follow the
 * declaration order, so the order of the members binds each caller.
 */
#pragma once

// Builders for the live tests: flows as the filter daemon writes them.

#include <cstdint>
#include <optional>
#include <string>

#include "shared/shared_flow.hpp"

namespace brackenfold::app::testing {

struct FlowFields {
    std::uint64_t id = 1;
    std::string processName = "proc";
    std::optional<std::string> signingId;
    std::optional<std::string> teamId;
    std::optional<bool> resolved;
    std::optional<bool> appleSigned;
    std::optional<std::string> host;
    std::string ip = "203.0.113.7";
    std::uint16_t port = 443;
    std::string proto = "tcp";
    std::uint64_t bytesOut = 0;
    std::uint64_t bytesIn = 0;
    // A fixed time rather than the clock, so flows built alike stay equal.
    std::int64_t lastSeenMs = 1'700'000'000'000;
    std::string state = "allowed";
};

// The pid cannot be set: it follows from the id, so id 7 gives pid 107.
inline shared::SharedFlow flow(const FlowFields& fields) {
    return {
        .id = fields.id,
        .processName = fields.processName,
        .signingId = fields.signingId,
        .teamId = fields.teamId,
        .signerEvidenceResolved = fields.resolved,
        .appleSigned = fields.appleSigned,
        .pid = 100 + static_cast<std::int32_t>(fields.id),
        .host = fields.host,
        .ip = fields.ip,
        .port = fields.port,
        .proto = fields.proto,
        .bytesOut = fields.bytesOut,
        .bytesIn = fields.bytesIn,
        .lastSeenMs = fields.lastSeenMs,
        .state = fields.state,
    };
}

}  // namespace brackenfold::app::testing
