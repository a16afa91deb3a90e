/*
 * Each update reads a copy of the flow with get, changes it and stores it back with upsert. An
 * unknown id is ignored, so no update creates a flow.
 */
#include "core/store/flow_store.hpp"

namespace nerit::store {

void FlowStore::record_stats(flow::FlowId id, std::uint64_t bytes_in, std::uint64_t bytes_out, bool closed) {
    auto stored = get(id);
    if (!stored) return;
    stored->bytes_in = bytes_in;
    stored->bytes_out = bytes_out;
    stored->last_seen = now();
    if (closed) stored->state = flow::FlowState::Closed;
    upsert(std::move(*stored));
}

void FlowStore::record_host(flow::FlowId id, std::string host) {
    auto stored = get(id);
    // Tests whether a host is present, not whether it is non-empty.
    if (!stored || stored->endpoint.host) return;
    stored->endpoint.host = std::move(host);
    upsert(std::move(*stored));
}

}  // namespace nerit::store
