/*
 * Converts between the snapshots the app sees and the rows of the history database. Enumerations
 * pass through the shared flow conversions, while addresses and times are copied as they stand,
 * without being parsed again.
 */
#include "core/ffi/history_conversions.hpp"

#include "core/ffi/flow_conversions.hpp"

namespace nerit {

history::HistoryEntry into_history_entry(const FlowSnapshot& snapshot) {
    // The two records list the byte counters in opposite order, so match them by name when
    // editing.
    return history::HistoryEntry{
        .seq = 0,
        .process_name = snapshot.process_name,
        .signing_id = snapshot.signing_id,
        .pid = snapshot.pid,
        .host = snapshot.remote_host,
        .ip = snapshot.remote_ip,
        .port = snapshot.remote_port,
        .proto = to_flow(snapshot.proto),
        .direction = to_flow(snapshot.direction),
        .bytes_in = snapshot.bytes_in,
        .bytes_out = snapshot.bytes_out,
        .first_seen_ms = snapshot.first_seen_ms,
        .last_seen_ms = snapshot.last_seen_ms,
        .state = to_flow(snapshot.state),
    };
}

FlowSnapshot to_snapshot(const history::HistoryEntry& entry) {
    // A negative row number becomes 0, because the unsigned cast would turn -3 into an enormous
    // flow id, 2^64 - 3.
    return FlowSnapshot{
        .flow_id = entry.seq < 0 ? 0 : static_cast<std::uint64_t>(entry.seq),
        .process_name = entry.process_name,
        .signing_id = entry.signing_id,
        .team_id = std::nullopt,
        .apple_signed = std::nullopt,
        .pid = entry.pid,
        .remote_host = entry.host,
        .remote_ip = entry.ip,
        .remote_port = entry.port,
        .proto = to_facade(entry.proto),
        .direction = to_facade(entry.direction),
        .bytes_out = entry.bytes_out,
        .bytes_in = entry.bytes_in,
        .first_seen_ms = entry.first_seen_ms,
        .last_seen_ms = entry.last_seen_ms,
        .state = to_facade(entry.state),
    };
}

}  // namespace nerit
