/*
 * Walks history rows page by page and checks that a database really answers. The walk moves an
 * offset forward while rows may still be added, so it remembers the key of each row visited and
 * skips repeats.
 */
#include "app/services/usage/history_pages.hpp"

#include <limits>
#include <unordered_set>

#include "core/history/history.hpp"

namespace brackenfold::app {
namespace {

// What tells two rows apart: a flow id is unique within one run of the
// filter daemon, its first-seen time tells the runs apart.
struct RowKey {
    std::uint64_t flowId;
    std::int64_t firstSeenMs;
    std::int64_t lastSeenMs;
    std::int32_t pid;
    friend bool operator==(const RowKey&, const RowKey&) = default;
};

struct RowKeyHash {
    std::size_t operator()(const RowKey& key) const noexcept {
        std::size_t hash = std::hash<std::uint64_t>{}(key.flowId);
        const auto mix = [&](std::uint64_t value) {
            // Mixing depends on order, so the same numbers in different fields normally hash
            // differently.
            hash ^= std::hash<std::uint64_t>{}(value) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
        };
        mix(static_cast<std::uint64_t>(key.firstSeenMs));
        mix(static_cast<std::uint64_t>(key.lastSeenMs));
        mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.pid)));
        return hash;
    }
};

}  // namespace

// pageRows must be above zero, because an empty page ends the walk only by being shorter than
// pageRows.
HistoryWalk walkHistory(const HistoryPageQuery& query, nerit::HistoryFilter filter, std::uint32_t pageRows,
                        std::int64_t maxRows, const std::function<void(const nerit::FlowSnapshot&)>& visit) {
    HistoryWalk walk;
    std::unordered_set<RowKey, RowKeyHash> seen;
    std::int64_t fetched = 0;
    filter.limit = pageRows;
    while (true) {
        const auto page = query(filter);
        for (const auto& row : page) {
            if (!seen.insert({row.flow_id, row.first_seen_ms, row.last_seen_ms, row.pid}).second) continue;
            ++walk.rowsRead;
            visit(row);
        }
        if (page.size() < pageRows) break;
        // Repeated rows count here too, since the offset is a position in the query's result, not
        // a number of visits.
        filter.offset += static_cast<std::uint32_t>(page.size());
        fetched += static_cast<std::int64_t>(page.size());
        // Checked after whole pages: with 5000 per page and a cap of 25,000, the fifth page is the
        // last.
        if (fetched > maxRows - 1) break;
    }
    return walk;
}

bool historyAnswers(const std::filesystem::path& path) {
    try {
        auto opened = nerit::history::History::open(path.string(), nerit::HistoryOpenMode::ReadOnly);
        // The bound lies beyond real timestamps, so the query has to run but visits practically
        // nothing.
        return opened.history &&
               opened.history->visit_since(std::numeric_limits<std::int64_t>::max(), [](const auto&) {});
    } catch (...) {
        return false;
    }
}

}  // namespace brackenfold::app
