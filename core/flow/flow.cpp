/*
 * Derives a process's identity, starts flow records, adds traffic to them and labels their
 * endpoints.
 */
#include "core/flow/flow.hpp"

namespace nerit::flow {

ProcessIdentity ProcessInfo::identity() const {
    if (signing_id) return SignatureIdentity{*signing_id};
    if (path) return PathIdentity{*path};
    return UnknownIdentity{};
}

Flow Flow::create(FlowId id, ProcessInfo process, Endpoint endpoint, Proto proto, Direction direction,
                  Instant now) {
    Flow flow;
    // The state and the byte counts are not set here: they keep their member defaults, Pending and
    // zero.
    flow.id = id;
    flow.process = std::move(process);
    flow.endpoint = std::move(endpoint);
    flow.proto = proto;
    flow.direction = direction;
    flow.first_seen = now;
    flow.last_seen = now;
    return flow;
}

// The counts are increments, not totals. The given time replaces last_seen even when it is
// earlier.
void Flow::record_bytes(std::uint64_t sent, std::uint64_t received, Instant now) {
    bytes_out += sent;
    bytes_in += received;
    last_seen = now;
}

std::string Flow::endpoint_label() const {
    const std::string where = endpoint.host ? *endpoint.host : endpoint.ip.to_text();
    return where + ":" + std::to_string(endpoint.port);
}

}  // namespace nerit::flow
