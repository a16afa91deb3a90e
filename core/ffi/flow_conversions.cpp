/*
 * Translates between the records the app exchanges and the flow engine's own types. Incoming flow
 * information becomes a new flow whose address has been parsed, and a flow becomes a snapshot with
 * its address written back as text. The enumeration casts serve both directions.
 */
#include "core/ffi/flow_conversions.hpp"

namespace nerit {

// The enumerations correspond case for case, in the same order.
flow::Proto to_flow(ProtoKind proto) { return static_cast<flow::Proto>(proto); }
// The casts carry the bare number over unchecked, so a case added or moved on one side still
// compiles but arrives as a different case on the other.
flow::Direction to_flow(DirectionKind direction) { return static_cast<flow::Direction>(direction); }
flow::FlowState to_flow(FlowStateKind state) { return static_cast<flow::FlowState>(state); }
ProtoKind to_facade(flow::Proto proto) { return static_cast<ProtoKind>(proto); }
DirectionKind to_facade(flow::Direction direction) { return static_cast<DirectionKind>(direction); }
FlowStateKind to_facade(flow::FlowState state) { return static_cast<FlowStateKind>(state); }

flow::Flow into_flow(const FlowInfo& info, flow::Instant now) {
    flow::ProcessInfo process{
        .pid = info.pid,
        .name = info.process_name,
        .bundle_id = info.bundle_id,
        .signing_id = info.signing_id,
        .team_id = info.team_id,
        .path = info.path,
        .apple_signed = info.apple_signed,
    };
    flow::Endpoint endpoint{
        .host = info.remote_host,
        .ip = flow::IpAddress::parse(info.remote_ip).value_or(flow::IpAddress::unspecified_v4()),
        .port = info.remote_port,
    };
    return flow::Flow::create(flow::FlowId{info.flow_id}, std::move(process), std::move(endpoint),
                              to_flow(info.proto), to_flow(info.direction), now);
}

FlowSnapshot to_snapshot(const flow::Flow& flow) {
    // Bundle identifier and path are left out; they stay on the flow.
    return FlowSnapshot{
        .flow_id = flow.id.value,
        .process_name = flow.process.name,
        .signing_id = flow.process.signing_id,
        .team_id = flow.process.team_id,
        .apple_signed = flow.process.apple_signed,
        .pid = flow.process.pid,
        .remote_host = flow.endpoint.host,
        .remote_ip = flow.endpoint.ip.to_text(),
        .remote_port = flow.endpoint.port,
        .proto = to_facade(flow.proto),
        .direction = to_facade(flow.direction),
        .bytes_out = flow.bytes_out,
        .bytes_in = flow.bytes_in,
        .first_seen_ms = flow::to_unix_ms(flow.first_seen),
        .last_seen_ms = flow::to_unix_ms(flow.last_seen),
        .state = to_facade(flow.state),
    };
}

}  // namespace nerit
