#include "namer/name_table.hpp"

namespace brackenfold::namer {

NameTable::NameTable(std::shared_ptr<const MonotonicClock> clock, NamesWriter writer)
    : clock_(std::move(clock)), writer_(std::move(writer)), last_flush_(clock_->now() - flush_interval) {}

void NameTable::observe_flow(const nerit::flow::Flow& flow) {
    if (flow.endpoint.host) learn(flow.endpoint.ip, *flow.endpoint.host);
    flush_if_due();
}

void NameTable::on_idle() { flush_if_due(); }

void NameTable::flush_pending() {
    if (dirty_) write();
}

void NameTable::learn(const IpAddress& address, const std::string& name) {
    const MonotonicInstant now = clock_->now();
    if (const auto known = entries_.find(address); known != entries_.end()) {
        known->second.last_seen = now;
        if (known->second.name == name) return;
        known->second.name = name;
        dirty_ = true;
        return;
    }
    if (entries_.size() >= capacity) evict_oldest();
    entries_.emplace(address, NameEntry{name, now});
    dirty_ = true;
}

void NameTable::evict_oldest() {
    // A full scan, but only when a new address meets a full table.
    auto oldest = entries_.begin();
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        if (entry->second.last_seen < oldest->second.last_seen) oldest = entry;
    }
    if (oldest != entries_.end()) entries_.erase(oldest);
}

void NameTable::flush_if_due() {
    if (!dirty_) return;
    const MonotonicInstant now = clock_->now();
    // A reading before the last flush counts as no time passed.
    if (now < last_flush_ || now - last_flush_ < flush_interval) return;
    write();
}

void NameTable::write() {
    // A failure stays silent and dirty, so the next due moment tries again.
    if (writer_(entries_)) dirty_ = false;
    last_flush_ = clock_->now();
}

}  // namespace brackenfold::namer
