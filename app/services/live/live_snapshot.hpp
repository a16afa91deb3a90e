#pragma once

// One merged read of the two files the app learns live traffic from:
// flows.json (what the filter daemon sees) and sni-names.json (host names the
// naming helper learned for bare addresses). An immutable value: built once,
// then shared between the feed and whoever observes it.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/services/live/live_totals.hpp"
#include "shared/shared_flow.hpp"

namespace brackenfold::app {

// Remote address text, exactly as written, to the host name learned for it.
using SniNames = std::unordered_map<std::string, std::string>;

struct LiveSnapshot {
    // How long after its newest activity a snapshot still counts as live.
    static constexpr std::int64_t freshnessWindowMs = 60'000;

    // The records of flows.json in file order; a record without a host has
    // the one sni-names.json gives for its exact address text.
    std::vector<shared::SharedFlow> flows;
    // Changes whenever any field of any record, or where a record's host
    // came from, changes. Comparable only within one run of the app.
    std::int64_t contentFingerprint = 0;
    // Changes with the identity, endpoint (and its host's source) or state of
    // a record; byte counts and times leave it alone.
    std::int64_t rosterFingerprint = 0;
    // The largest lastSeenMs; absent without flows.
    std::optional<std::int64_t> newestLastSeenMs;
    // Ids of the records whose host came from sni-names.json.
    std::unordered_set<std::uint64_t> sniResolvedFlowIDs;
    LiveTotals totals;

    // No flows: what a missing flows.json reads as.
    LiveSnapshot();
    LiveSnapshot(std::vector<shared::SharedFlow> flows, const SniNames& sniNames);

    // Whether the filter daemon reported activity within the last minute;
    // a newest time in the future counts as fresh.
    bool isFresh() const;
    bool isFresh(std::int64_t nowMs) const;
};

}  // namespace brackenfold::app
