/*
 * Collects drops and traffic counts between drains, with fixed bounds on the stored drops and
 * names. Both take functions hand over what was gathered and leave the object empty for the next
 * round.
 */
#include "filter/interval_stats.hpp"

#include <limits>
#include <utility>

namespace brackenfold::filter {
namespace {

std::uint64_t saturatingAdd(std::uint64_t total, std::uint64_t more) {
    // Compares before adding, because the sum itself could wrap: with total at max - 5 and more at
    // 10, 5 is all that fits, so the result is max.
    return total > std::numeric_limits<std::uint64_t>::max() - more ? std::numeric_limits<std::uint64_t>::max()
                                                                      : total + more;
}

}  // namespace

void PendingDrops::add(DroppedFlow drop) {
    if (drops_.size() < capacity) {
        drops_.push_back(std::move(drop));
    } else {
        ++overflowed_;
    }
}

PendingDrops::Taken PendingDrops::take() {
    Taken taken{.drops = std::move(drops_), .overflowed = std::exchange(overflowed_, 0)};
    // A moved-from vector has no guaranteed content, so it is replaced; its storage went with the
    // result, hence the new reserve.
    drops_ = {};
    drops_.reserve(capacity);
    return taken;
}

void IntervalStats::noteFlow(const std::string& processName) {
    ++flows_;
    if (apps_.size() < appsLimit) {
        // A name already present changes nothing. Once the set is full, only an unseen name marks
        // the count as truncated.
        apps_.insert(processName);
    } else if (!apps_.contains(processName)) {
        appsTruncated_ = true;
    }
}

void IntervalStats::noteClosedBytes(std::uint64_t bytesIn, std::uint64_t bytesOut) {
    bytesIn_ = saturatingAdd(bytesIn_, bytesIn);
    bytesOut_ = saturatingAdd(bytesOut_, bytesOut);
}

IntervalSummary IntervalStats::takeSummary() {
    IntervalSummary summary{.flows = flows_,
                            .drops = drops_,
                            .bytesIn = bytesIn_,
                            .bytesOut = bytesOut_,
                            .apps = apps_.size(),
                            .appsTruncated = appsTruncated_};
    *this = IntervalStats{};
    return summary;
}

}  // namespace brackenfold::filter
