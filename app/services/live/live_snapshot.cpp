#include "app/services/live/live_snapshot.hpp"

#include <algorithm>
#include <chrono>
#include <functional>

namespace brackenfold::app {
namespace {

class Hasher {
public:
    void add(std::size_t value) { seed_ ^= value + 0x9e3779b97f4a7c15ULL + (seed_ << 6) + (seed_ >> 2); }

    template <class T>
    void value(const T& v) {
        add(std::hash<T>{}(v));
    }

    // A presence marker first, so that an absent value and an empty one differ.
    template <class T>
    void optional(const std::optional<T>& v) {
        add(v.has_value() ? 1 : 0);
        if (v) value(*v);
    }

    std::int64_t result() const { return static_cast<std::int64_t>(seed_); }

private:
    std::size_t seed_ = 0;
};

// Where each flow's host came from: true for the naming helper's file. The
// rows offer host rules only for a host the filter reported itself, so a
// host changing its source is a change even when its text stays.
using HostSources = std::vector<bool>;

std::int64_t contentFingerprintOf(const std::vector<shared::SharedFlow>& flows, const HostSources& named) {
    Hasher hasher;
    hasher.value(flows.size());
    // The record's own hash covers all fifteen fields in declaration order.
    for (std::size_t i = 0; i < flows.size(); ++i) {
        hasher.value(flows[i]);
        hasher.add(named[i] ? 1 : 0);
    }
    return hasher.result();
}

std::int64_t rosterFingerprintOf(const std::vector<shared::SharedFlow>& flows, const HostSources& named) {
    Hasher hasher;
    hasher.value(flows.size());
    for (std::size_t i = 0; i < flows.size(); ++i) {
        const auto& flow = flows[i];
        hasher.add(named[i] ? 1 : 0);
        hasher.value(flow.id);
        hasher.value(flow.processName);
        hasher.optional(flow.signingId);
        hasher.value(flow.pid);
        hasher.optional(flow.host);
        hasher.value(flow.ip);
        hasher.value(flow.port);
        hasher.value(flow.proto);
        hasher.value(flow.state);
    }
    return hasher.result();
}

std::int64_t nowUnixMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

LiveSnapshot::LiveSnapshot() : LiveSnapshot({}, {}) {}

LiveSnapshot::LiveSnapshot(std::vector<shared::SharedFlow> records, const SniNames& sniNames)
    : flows(std::move(records)) {
    HostSources named(flows.size(), false);
    if (!sniNames.empty()) {
        for (std::size_t i = 0; i < flows.size(); ++i) {
            auto& flow = flows[i];
            if (flow.host) continue;
            // Text equality only: an address written differently in the two
            // files is a different key.
            const auto name = sniNames.find(flow.ip);
            if (name == sniNames.end()) continue;
            flow.host = name->second;
            named[i] = true;
            sniResolvedFlowIDs.insert(flow.id);
        }
    }
    contentFingerprint = contentFingerprintOf(flows, named);
    rosterFingerprint = rosterFingerprintOf(flows, named);
    totals = LiveTotals::of(flows);
    for (const auto& flow : flows) {
        newestLastSeenMs = std::max(newestLastSeenMs.value_or(flow.lastSeenMs), flow.lastSeenMs);
    }
}

bool LiveSnapshot::isFresh() const { return isFresh(nowUnixMs()); }

bool LiveSnapshot::isFresh(std::int64_t nowMs) const {
    if (!newestLastSeenMs) return false;
    // The time comes from a file: an extreme value must not overflow. A time
    // in the future gives a negative age, which is fresh.
    std::int64_t age = 0;
    if (__builtin_sub_overflow(nowMs, *newestLastSeenMs, &age)) return *newestLastSeenMs > nowMs;
    return age < freshnessWindowMs;
}

}  // namespace brackenfold::app
