#pragma once

// What one read of the history database turns into for the screen: rows,
// the totals of the filter, and how the reading went. Built on the worker
// that read, so the main thread only takes the finished values over.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/live/flow_status.hpp"
#include "app/services/live/geo.hpp"
#include "core/ffi/history_store.hpp"

namespace brackenfold::app {

struct HistoryRowVM {
    // The row's number in the database: unique per row and never reused, so
    // rows of applications with empty names stay apart too.
    std::uint64_t id = 0;
    std::string app;
    // Absent also when the row carries an empty identifier.
    std::optional<std::string> signingId;
    // The host name, else the address.
    std::string host;
    std::string ip;
    int port = 0;
    // "TCP", "UDP", "OTHER".
    std::string proto;
    FlowStatus status = FlowStatus::closed;
    bool blocked = false;
    std::string bytesDown;
    std::string bytesUp;
    // Seconds since the epoch.
    double lastSeen = 0;
    std::string geoFlag;
    std::string geoName;

    // Host and port as one can read them back: an IPv6 address in brackets.
    std::string endpoint() const;

    friend bool operator==(const HistoryRowVM&, const HistoryRowVM&) = default;
};

struct HistorySummaryVM {
    // Saturates where the database's unsigned count would not fit.
    std::int64_t totalRows = 0;
    std::optional<double> oldest;
    std::optional<double> newest;
    std::string bytesDown = "\xE2\x80\x94";
    std::string bytesUp = "\xE2\x80\x94";

    friend bool operator==(const HistorySummaryVM&, const HistorySummaryVM&) = default;
};

struct HistoryPage {
    using Outcome = nerit::HistoryAnswer::Outcome;

    std::vector<HistoryRowVM> rows;
    HistorySummaryVM summary;
    Outcome outcome = Outcome::NoDatabase;
};

// The country of an address, or none.
using CountryOf = std::function<std::optional<Country>(std::string_view address)>;

// The program's shown name (as on every screen), else "Unknown".
std::string historyDisplayName(std::string_view process, const std::optional<std::string>& signingId);
// The row's tile colour: the program's, from its identity as on every screen.
int historyTintIndex(const HistoryRowVM& row);

HistoryRowVM historyRowOf(const nerit::FlowSnapshot& snapshot, const CountryOf& countryOf);
HistorySummaryVM historySummaryOf(const nerit::HistorySummary& summary);
HistoryPage historyPageOf(const nerit::HistoryAnswer& answer, const CountryOf& countryOf);

}  // namespace brackenfold::app
