#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/flow/clock.hpp"
#include "core/flow/flow.hpp"

namespace nerit::store {

// Live flows of one process name, in the store's order.
using AppFlows = std::pair<std::string, std::vector<flow::Flow>>;

// The flows a firewall object tracks, one per flow id. No lock of its own: the
// owner calls it only under its lock. Byte accounting, closure and naming are
// defined here once, on top of get and upsert, so every store updates flows
// the same way.
class FlowStore {
public:
    explicit FlowStore(std::shared_ptr<const flow::Clock> clock) : clock_(std::move(clock)) {}
    virtual ~FlowStore() = default;
    FlowStore(const FlowStore&) = delete;
    FlowStore& operator=(const FlowStore&) = delete;

    // Replaces any flow stored under the same id.
    virtual void upsert(flow::Flow flow) = 0;
    // Pending and allowed flows.
    virtual std::vector<flow::Flow> live() const = 0;
    virtual std::optional<flow::Flow> get(flow::FlowId id) const = 0;
    // Live flows grouped by exact process name, groups in byte-wise name order.
    virtual std::vector<AppFlows> grouped_by_app() const = 0;
    // Stored flows, live and retired.
    virtual std::size_t len() const = 0;
    // Live flows, and retired flows last seen no earlier than now - grace_secs.
    virtual std::vector<flow::Flow> snapshot(std::int64_t grace_secs) const = 0;
    // Lets go of retired flows last seen before `cutoff`, and of the room
    // they took.
    virtual void forget_retired_before(flow::Instant cutoff) = 0;

    bool is_empty() const { return len() == 0; }
    // The counts are the platform's running totals, so they replace the
    // stored ones, lower or not. `closed` closes the flow whatever its state.
    void record_stats(flow::FlowId id, std::uint64_t bytes_in, std::uint64_t bytes_out, bool closed);
    // A name learned earlier (even an empty one) is never replaced.
    void record_host(flow::FlowId id, std::string host);

protected:
    flow::Instant now() const { return clock_->now(); }

private:
    std::shared_ptr<const flow::Clock> clock_;
};

}  // namespace nerit::store
