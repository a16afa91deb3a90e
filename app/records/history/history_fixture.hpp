#pragma once

// History databases for tests, screenshots and benchmarks, written the way
// the filter daemon writes them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/usage/usage_test_support.hpp"
#include "core/ffi/history_store.hpp"
#include "core/flow/clock.hpp"
#include "core/history/history.hpp"

namespace brackenfold::app::testing {

inline nerit::FlowSnapshot historyFixtureRow(std::int64_t lastSeenMs, std::string process,
                                             std::optional<std::string> signingId, std::optional<std::string> host,
                                             std::string ip, std::uint16_t port,
                                             nerit::FlowStateKind state = nerit::FlowStateKind::Closed) {
    // The database numbers the rows; the id given here is not kept.
    auto row = historyRow(0, lastSeenMs, state, std::move(process), std::move(signingId), std::move(host),
                          std::move(ip), port);
    row.bytes_in = 48'000;
    row.bytes_out = 3'100;
    return row;
}

// `count` rows, newest 5 s before `nowMs`, one every `stepMs`: a rotation of
// ordinary applications and destinations, every seventh blocked, some over
// UDP, IPv6 or without a host name.
inline std::vector<nerit::FlowSnapshot> historyFixtureRows(int count, std::int64_t nowMs, std::int64_t stepMs = 60'000) {
    struct App {
        const char* process;
        const char* signingId;
    };
    static const App apps[] = {
        {"firefox", "org.mozilla.firefox"},   {"curl", nullptr},
        {"thunderbird", "org.mozilla.thunderbird"}, {"syncthing", "net.syncthing.syncthing"},
        {"apt", "org.debian.apt"},           {"signal-desktop", "org.signal.Signal"},
        {"spotify", "com.spotify.client"},
    };
    struct Place {
        const char* host;
        const char* ip;
        std::uint16_t port;
    };
    static const Place places[] = {
        {"www.example.org", "93.184.216.34", 443}, {"api.example.net", "2001:db8::1", 443},
        {nullptr, "198.51.100.23", 22},            {"cdn.example.com", "203.0.113.5", 443},
        {"deb.example.org", "192.0.2.80", 80},     {"", "2001:db8:0:7::53", 853},
        {"push.example.com", "203.0.113.77", 5228}, {"telemetry.example.io", "198.51.100.4", 443},
    };
    std::vector<nerit::FlowSnapshot> rows;
    rows.reserve(static_cast<std::size_t>(count));
    // Oldest first, as a writer records them.
    for (int i = count - 1; i >= 0; --i) {
        const auto& app = apps[static_cast<std::size_t>(i) % std::size(apps)];
        const auto& place = places[static_cast<std::size_t>(i * 3 + i / 7) % std::size(places)];
        auto row = historyFixtureRow(nowMs - 5'000 - std::int64_t{i} * stepMs, app.process,
                                     app.signingId ? std::optional<std::string>(app.signingId) : std::nullopt,
                                     place.host ? std::optional<std::string>(place.host) : std::nullopt, place.ip,
                                     place.port, i % 7 == 3 ? nerit::FlowStateKind::Denied : nerit::FlowStateKind::Closed);
        row.proto = place.port == 853 ? nerit::ProtoKind::Udp : nerit::ProtoKind::Tcp;
        row.bytes_in = static_cast<std::uint64_t>((std::int64_t{i} * 7919) % 9'000'000);
        row.bytes_out = static_cast<std::uint64_t>((std::int64_t{i} * 104'729) % 400'000);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Appends `rows` to the database at `path`, creating it; rows older than
// the retention limit as of `nowMs` are dropped as the writer would.
inline void writeHistoryFixture(const std::filesystem::path& path, const std::vector<nerit::FlowSnapshot>& rows,
                                std::int64_t nowMs) {
    nerit::HistoryStore writer(
        path.string(), nerit::HistoryOpenMode::ReadWrite,
        nerit::history::OpenOptions{.clock = std::make_shared<nerit::flow::ManualClock>(nerit::flow::from_unix_ms(nowMs))});
    writer.record(rows);
}

}  // namespace brackenfold::app::testing
