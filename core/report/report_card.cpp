#include "core/report/report_card.hpp"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_set>

namespace nerit::report {
namespace {

std::int64_t saturating_minus(std::int64_t value, std::int64_t amount) {
    const auto lowest = std::numeric_limits<std::int64_t>::min();
    return value < lowest + amount ? lowest : value - amount;
}

// Rows are at or after `since`, so the distance is never negative; unsigned
// arithmetic keeps it exact even across the whole signed range.
std::size_t day_bucket(std::int64_t last_seen_ms, std::int64_t since) {
    const auto distance = static_cast<std::uint64_t>(last_seen_ms) - static_cast<std::uint64_t>(since);
    return static_cast<std::size_t>(std::min<std::uint64_t>(distance / day_ms, window_days - 1));
}

// Applications are told apart by signing identifier, and only by process
// name when they have none worth the name. The two kinds never share a key:
// a process may call itself whatever another application is signed as.
constexpr std::string_view signed_key = "signed:";

std::string app_key(const history::HistoryEntry& row) {
    if (row.signing_id && !row.signing_id->empty()) return std::string(signed_key) + *row.signing_id;
    return "process:" + row.process_name;
}

// An empty host names nothing: the address stands for the endpoint.
const std::string* host_of(const history::HistoryEntry& row) {
    return row.host && !row.host->empty() ? &*row.host : nullptr;
}

std::string display_name(const history::HistoryEntry& row, const CatalogLookups& lookups) {
    if (row.signing_id) {
        if (auto entry = lookups.app(*row.signing_id)) return std::move(entry->display_name);
    }
    return row.process_name;
}

// Whether an endpoint is a tracker. A catalogued host decides alone; the
// address speaks only when the host is unknown or absent. A week holds far
// fewer endpoints than rows, so each is looked up once per card.
class TrackerCheck {
public:
    explicit TrackerCheck(const CatalogLookups& lookups) : lookups_(lookups) {}

    bool operator()(const history::HistoryEntry& row) {
        if (const auto* host = host_of(row)) {
            const auto verdict = remembered(hosts_, *host, lookups_.host);
            if (verdict != Verdict::Unknown) return verdict == Verdict::Tracker;
        }
        return remembered(ips_, row.ip, lookups_.ip) == Verdict::Tracker;
    }

private:
    enum class Verdict : std::uint8_t { Unknown, Tracker, Other };

    static Verdict remembered(std::unordered_map<std::string, Verdict>& seen, const std::string& key,
                              Lookup lookup) {
        if (const auto found = seen.find(key); found != seen.end()) return found->second;
        const auto entry = lookup(key);
        const auto verdict = !entry                                  ? Verdict::Unknown
                             : entry->category == Category::Telemetry ? Verdict::Tracker
                                                                      : Verdict::Other;
        seen.emplace(key, verdict);
        return verdict;
    }

    const CatalogLookups& lookups_;
    std::unordered_map<std::string, Verdict> hosts_;
    std::unordered_map<std::string, Verdict> ips_;
};

// The first row of a key, the newest, names it; later rows only count, so
// the catalog is asked once per key and map.
template <class NameOf>
void count(AppCounts& counts, const std::string& key, NameOf name_of) {
    auto found = counts.find(key);
    if (found == counts.end()) found = counts.emplace(key, std::pair(name_of(), std::uint64_t{0})).first;
    found->second.second += 1;
}

std::uint32_t size32(std::size_t size) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(size, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

std::optional<AppCount> top(const AppCounts& counts) {
    const auto winner = std::min_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        const auto& [a_name, a_count] = a.second;
        const auto& [b_name, b_count] = b.second;
        if (a_count != b_count) return a_count > b_count;
        return a_name < b_name;
    });
    if (winner == counts.end()) return std::nullopt;
    AppCount count{.app = winner->second.first, .count = winner->second.second};
    // The screens name a program by its identifier as they do everywhere else.
    if (const std::string_view key = winner->first; key.starts_with(signed_key)) {
        count.signing_id = std::string(key.substr(signed_key.size()));
    }
    return count;
}

ReportCard report_card(history::History& history, std::int64_t now_ms, const CatalogLookups& lookups) {
    const auto since = saturating_minus(now_ms, window_ms);
    auto card = ReportCard::empty();
    std::unordered_set<std::string> trackers;
    AppCounts talkers;
    AppCounts magnets;

    TrackerCheck is_tracker(lookups);

    const bool complete = history.visit_since(since, [&](const history::HistoryEntry& row) {
        const auto key = app_key(row);
        const auto name_of = [&] { return display_name(row, lookups); };
        count(talkers, key, name_of);
        card.total_conns += 1;
        if (row.state == flow::FlowState::Denied) card.blocked += 1;
        if (is_tracker(row)) {
            const auto* host = host_of(row);
            trackers.insert(host ? *host : row.ip);
            count(magnets, key, name_of);
            card.tracker_conns += 1;
        }
        card.per_day[day_bucket(row.last_seen_ms, since)] += 1;
    });
    // A storage error part-way would leave a card that looks real but is not.
    if (!complete) return ReportCard::empty();

    card.window_days = window_days;
    // Every row counts as a talker, so the talkers' keys are the applications.
    card.distinct_apps = size32(talkers.size());
    card.distinct_trackers = size32(trackers.size());
    card.top_talker = top(talkers);
    card.top_tracker_magnet = top(magnets);
    return card;
}

}  // namespace nerit::report
