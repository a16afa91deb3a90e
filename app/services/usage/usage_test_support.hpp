#pragma once

// For tests: history databases seeded with a known pattern of rows, whose
// roll-ups the tests know by heart.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/ffi/history_store.hpp"
#include "core/flow/clock.hpp"

namespace brackenfold::app::testing {

// 2025-03-14T08:26:53Z.
inline constexpr std::int64_t seedNowMs = 1'741'940'813'000;

inline nerit::FlowSnapshot historyRow(std::uint64_t id, std::int64_t lastSeenMs, nerit::FlowStateKind state,
                                      std::string process, std::optional<std::string> signingId,
                                      std::optional<std::string> host, std::string ip, std::uint16_t port) {
    nerit::FlowSnapshot row;
    row.flow_id = id;
    row.process_name = std::move(process);
    row.signing_id = std::move(signingId);
    row.remote_host = std::move(host);
    row.remote_ip = std::move(ip);
    row.remote_port = port;
    row.proto = nerit::ProtoKind::Tcp;
    row.first_seen_ms = lastSeenMs - 500;
    row.last_seen_ms = lastSeenMs;
    row.bytes_in = 100;
    row.bytes_out = 10;
    row.state = state;
    return row;
}

// Row i ends 1 s + i * 100 ms before `seedNowMs`; every third is denied; the
// rows cycle through four applications (curl unsigned, firefox signed, an
// agent with no process name, one with neither) and five destinations (two
// hosts, an empty host, none, and the first host on another port).
inline std::vector<nerit::FlowSnapshot> patternRows(int count) {
    const std::optional<std::string> signatures[] = {std::nullopt, "org.mozilla.firefox", "com.example.agent",
                                                     std::nullopt};
    const std::string processes[] = {"curl", "firefox", "", ""};
    const std::optional<std::string> hosts[] = {"example.com", "tracker.example.net", "", std::nullopt,
                                                "example.com"};
    std::vector<nerit::FlowSnapshot> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto app = static_cast<std::size_t>(i % 4);
        const auto place = static_cast<std::size_t>(i % 5);
        rows.push_back(historyRow(static_cast<std::uint64_t>(i + 1), seedNowMs - 1000 - std::int64_t{i} * 100,
                                  i % 3 == 0 ? nerit::FlowStateKind::Denied : nerit::FlowStateKind::Closed,
                                  processes[app], signatures[app], hosts[place],
                                  "10.0.0." + std::to_string(place + 1), place == 4 ? 8443 : 443));
    }
    return rows;
}

inline std::shared_ptr<nerit::flow::ManualClock> seedClock() {
    return std::make_shared<nerit::flow::ManualClock>(nerit::flow::from_unix_ms(seedNowMs));
}

// Writes the rows the way the filter daemon does; retention judged at `seedNowMs`.
inline void seedHistory(const std::filesystem::path& path, const std::vector<nerit::FlowSnapshot>& rows) {
    nerit::HistoryStore writer(path.string(), nerit::HistoryOpenMode::ReadWrite,
                               nerit::history::OpenOptions{.clock = seedClock()});
    writer.record(rows);
}

}  // namespace brackenfold::app::testing
