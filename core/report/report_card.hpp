#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/catalog/catalog.hpp"
#include "core/ffi/report_records.hpp"
#include "core/history/history.hpp"

namespace nerit::report {

inline constexpr std::int64_t day_ms = 86'400'000;
inline constexpr std::uint32_t window_days = 7;
inline constexpr std::int64_t window_ms = window_days * day_ms;

using Lookup = std::optional<CatalogEntry> (*)(std::string_view);

// What the card asks of the offline catalog: application names, and the
// services of hosts and addresses, to recognise trackers.
struct CatalogLookups {
    Lookup app = catalog::catalog_app;
    Lookup host = catalog::catalog_host;
    Lookup ip = catalog::catalog_ip;
};

// Application key to (display name, count).
using AppCounts = std::unordered_map<std::string, std::pair<std::string, std::uint64_t>>;

// The entry with the highest count; among equal counts the display name that
// sorts first byte by byte. Absent for no entries.
std::optional<AppCount> top(const AppCounts& counts);

// The seven days of history up to `now_ms`. Rows stamped after `now_ms` count
// in the newest day. A storage error gives the empty card.
ReportCard report_card(history::History& history, std::int64_t now_ms, const CatalogLookups& lookups = {});

}  // namespace nerit::report
