#pragma once

// The naming helper's memory: for each remote address, the server name under
// which this host last contacted it. Fed by the capture loop on its one
// thread, so it has no lock; it writes its file only from that thread too,
// at most once per flush interval and only after a change.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/capture/monotonic_clock.hpp"
#include "core/flow/flow.hpp"
#include "core/flow/ip_address_hash.hpp"

namespace brackenfold::namer {

using nerit::capture::MonotonicClock;
using nerit::capture::MonotonicInstant;
using nerit::flow::IpAddress;

struct NameEntry {
    // Lower-case letters, digits, "-", "." and "_", as the capture loop gives it.
    std::string name;
    // When the address was last reported with a name.
    MonotonicInstant last_seen;
};

// An IPv4 address and its IPv4-mapped IPv6 form are two keys: they are two
// members of the file, each matching the way the other files spell it.
using NameEntries = std::unordered_map<IpAddress, NameEntry, nerit::flow::IpAddressHash>;

// Writes the whole table out; true when the file now shows it.
using NamesWriter = std::function<bool(const NameEntries&)>;

class NameTable {
public:
    // The file is rewritten at most this often: it is read every 2 s, and a
    // burst of new connections must not turn into a burst of writes.
    static constexpr std::chrono::seconds flush_interval{2};
    // Bounds memory whatever the traffic; a busy desktop contacts a few
    // hundred servers an hour.
    static constexpr std::size_t capacity = 8192;

    NameTable(std::shared_ptr<const MonotonicClock> clock, NamesWriter writer);

    // The capture loop's callback: learns the flow's server name, if it has
    // one, for its remote address, then writes the file when a change waits
    // and the flush interval has passed.
    void observe_flow(const nerit::flow::Flow& flow);

    // The capture found nothing to read for a while: a change that arrived
    // within the flush interval of the last write is written once the
    // interval has passed, even when no further flow is reported.
    void on_idle();

    // The helper is stopping: writes a waiting change now, whatever the interval.
    void flush_pending();

    const NameEntries& entries() const { return entries_; }
    bool dirty() const { return dirty_; }

private:
    void learn(const IpAddress& address, const std::string& name);
    void evict_oldest();
    void flush_if_due();
    void write();

    std::shared_ptr<const MonotonicClock> clock_;
    NamesWriter writer_;
    NameEntries entries_;
    bool dirty_ = false;
    // When the last write was attempted; set back by one interval at the
    // start so that the first name is written at once.
    MonotonicInstant last_flush_;
};

}  // namespace brackenfold::namer
