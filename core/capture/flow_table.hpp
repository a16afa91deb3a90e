#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/capture/monotonic_clock.hpp"
#include "core/flow/flow.hpp"

namespace nerit::capture {

// The most ClientHello bytes buffered for one flow. The facade's callers use
// the same cap.
inline constexpr std::size_t SNI_BUF_MAX = 16384;

// Both directions of a connection share one key: the local side is this
// host's end, the remote side the other end, whatever way a packet went. The
// protocol is part of it: browsers race TCP and QUIC to the same server from
// the same port number, and those are two flows.
struct FlowKey {
    flow::Proto proto = flow::Proto::Tcp;
    std::uint16_t local_port = 0;
    flow::IpAddress remote_ip = flow::IpAddress::unspecified_v4();
    std::uint16_t remote_port = 0;
    friend bool operator==(const FlowKey&, const FlowKey&) = default;
};

struct FlowKeyHash {
    std::size_t operator()(const FlowKey& key) const noexcept;
};

struct FlowEntry {
    flow::Flow flow;
    // Outbound TCP bytes gathered to find the ClientHello: present while the
    // name is still looked for, absent for good once that is settled.
    std::optional<std::vector<std::uint8_t>> hello_buf;
    // When the flow was last handed to the callback.
    MonotonicInstant last_report;
};

class FlowTable {
public:
    static constexpr std::size_t capacity = 16384;
    static constexpr std::size_t evicted_when_full = 8192;

    // When the table is full, drops the half least recently seen, silently,
    // so that memory stays bounded whatever the traffic.
    void evict_if_full();

    FlowEntry* find(const FlowKey& key);
    FlowEntry& insert(const FlowKey& key, FlowEntry entry);
    void erase(const FlowKey& key);
    std::size_t size() const { return entries_.size(); }

    // 1, 2, 3 and so on for the life of the table.
    std::uint64_t take_next_id() { return ++next_id_; }

private:
    std::unordered_map<FlowKey, FlowEntry, FlowKeyHash> entries_;
    std::uint64_t next_id_ = 0;
};

}  // namespace nerit::capture
