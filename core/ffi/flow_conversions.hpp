#pragma once

#include "core/ffi/records.hpp"
#include "core/flow/flow.hpp"

namespace nerit {

// A pending flow stamped `now`. Texts are taken exactly as given; a remote
// address that is not a strict IPv4 or IPv6 literal becomes 0.0.0.0, so the
// verdict never depends on raw text and every flow has some address.
flow::Flow into_flow(const FlowInfo& info, flow::Instant now);

FlowSnapshot to_snapshot(const flow::Flow& flow);

flow::Proto to_flow(ProtoKind proto);
flow::Direction to_flow(DirectionKind direction);
flow::FlowState to_flow(FlowStateKind state);
ProtoKind to_facade(flow::Proto proto);
DirectionKind to_facade(flow::Direction direction);
FlowStateKind to_facade(flow::FlowState state);

}  // namespace nerit
