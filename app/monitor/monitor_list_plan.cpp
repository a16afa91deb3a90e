#include "app/monitor/monitor_list_plan.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace brackenfold::app {
namespace {

// More rows out of order than this are a rearrangement, not an update: one
// reset then costs the views less than a move per row.
constexpr std::size_t maxMovesInPlace = 64;

struct RowKey {
    MonitorRowKind kind;
    std::string_view id;

    friend bool operator==(const RowKey&, const RowKey&) = default;
};

struct RowKeyHash {
    std::size_t operator()(const RowKey& key) const {
        return std::hash<std::string_view>{}(key.id) * 3 + static_cast<std::size_t>(key.kind);
    }
};

RowKey keyOf(const MonitorRow& row) { return {row.kind, row.id}; }

}  // namespace

bool MonitorListPlan::reshapes() const {
    return std::any_of(steps.begin(), steps.end(),
                       [](const MonitorListStep& step) { return step.kind != MonitorListStep::Kind::change; });
}

MonitorListPlan MonitorListPlan::between(const std::vector<MonitorRow>& shown, const std::vector<MonitorRow>& wanted,
                                         MonitorRowChanges changes) {
    MonitorListPlan plan;
    std::unordered_map<RowKey, std::size_t, RowKeyHash> wantedAt;
    wantedAt.reserve(wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (!wantedAt.try_emplace(keyOf(wanted[i]), i).second) return plan;
    }
    // Which wanted rows are shown already, and how many of those are out of
    // order (each costs a move).
    std::vector<bool> present(wanted.size(), false);
    std::size_t outOfOrder = 0;
    std::size_t highest = 0;
    bool any = false;
    for (const MonitorRow& row : shown) {
        const auto found = wantedAt.find(keyOf(row));
        if (found == wantedAt.end()) continue;
        present[found->second] = true;
        if (any && found->second < highest) {
            ++outOfOrder;
        } else {
            highest = found->second;
            any = true;
        }
    }
    if (outOfOrder > maxMovesInPlace) return plan;
    plan.inPlace = true;

    // The steps are taken on a copy of the shown rows, so that each one
    // finds the rows where the list will have them by then.
    std::vector<MonitorRow> rows;
    rows.reserve(shown.size());
    for (const MonitorRow& row : shown) {
        if (wantedAt.contains(keyOf(row))) rows.push_back(row);
    }
    // The rows that go, bottom up, a run at a time.
    for (std::size_t end = shown.size(); end > 0;) {
        if (wantedAt.contains(keyOf(shown[end - 1]))) {
            --end;
            continue;
        }
        std::size_t start = end - 1;
        while (start > 0 && !wantedAt.contains(keyOf(shown[start - 1]))) --start;
        plan.steps.push_back(
            {.kind = MonitorListStep::Kind::remove, .first = static_cast<int>(start), .last = static_cast<int>(end) - 1});
        end = start;
    }

    // Then top down: row i is kept (and compared), moved up from further
    // down, or new. Changed rows next to each other are one run, which
    // names every role changed in it.
    MonitorListStep run{.kind = MonitorListStep::Kind::change, .first = -1};
    const auto endRun = [&] {
        if (run.first < 0) return;
        plan.steps.push_back(run);
        run.first = -1;
        run.roles = 0;
    };
    for (std::size_t i = 0; i < wanted.size();) {
        const MonitorRow& want = wanted[i];
        if (i < rows.size() && rows[i].sameIdentity(want)) {
            if (const MonitorRoleBits changed = changes(rows[i], want); changed == 0) {
                endRun();
            } else {
                if (run.first < 0) run.first = static_cast<int>(i);
                run.last = static_cast<int>(i);
                run.roles |= changed;
            }
            rows[i] = want;
            ++i;
            continue;
        }
        endRun();
        if (!present[i]) {
            std::size_t end = i + 1;
            while (end < wanted.size() && !present[end]) ++end;
            plan.steps.push_back(
                {.kind = MonitorListStep::Kind::insert, .first = static_cast<int>(i), .last = static_cast<int>(end) - 1});
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(i), wanted.begin() + static_cast<std::ptrdiff_t>(i),
                        wanted.begin() + static_cast<std::ptrdiff_t>(end));
            i = end;
            continue;
        }
        const auto from = std::find_if(rows.begin() + static_cast<std::ptrdiff_t>(i) + 1, rows.end(),
                                       [&](const MonitorRow& row) { return row.sameIdentity(want); });
        plan.steps.push_back({.kind = MonitorListStep::Kind::move,
                              .first = static_cast<int>(from - rows.begin()),
                              .last = static_cast<int>(i)});
        std::rotate(rows.begin() + static_cast<std::ptrdiff_t>(i), from, from + 1);
        // Compared on the next turn, now that it is in place.
    }
    endRun();
    return plan;
}

}  // namespace brackenfold::app
