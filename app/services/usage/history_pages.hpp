#pragma once

// Reading many history rows the way the statistics do: newest first, in
// pages, with a cap, without counting one row twice when the filter daemon
// adds rows between two pages.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/ffi/history_records.hpp"
#include "core/ffi/records.hpp"

namespace brackenfold::app {

using HistoryPageQuery = std::function<std::vector<nerit::FlowSnapshot>(const nerit::HistoryFilter&)>;

struct HistoryWalk {
    // Rows handed to the visitor; a row met again on a later page is not.
    std::int64_t rowsRead = 0;
};

// Asks `query` for pages of `pageRows` from `filter.offset` on, and visits
// each row once, until a short or empty page or until more than
// `maxRows - 1` rows were fetched.
HistoryWalk walkHistory(const HistoryPageQuery& query, nerit::HistoryFilter filter, std::uint32_t pageRows,
                        std::int64_t maxRows, const std::function<void(const nerit::FlowSnapshot&)>& visit);

// Whether the database at `path` answers a query at all. An open handle on a
// damaged file answers every question with nothing, which would otherwise
// read as an empty history.
bool historyAnswers(const std::filesystem::path& path);

}  // namespace brackenfold::app
