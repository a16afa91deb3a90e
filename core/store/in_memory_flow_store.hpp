#pragma once

#include <cstddef>
#include <unordered_map>

#include "core/store/flow_store.hpp"

namespace nerit::store {

// A hash map of flows that keeps itself bounded: when an insert takes it past
// `prune_at`, the oldest retired flows go until 7168 remain. Live flows are
// never pruned, so the threshold moves up when they alone fill the store.
class InMemoryFlowStore final : public FlowStore {
public:
    static constexpr std::size_t kInitialPruneAt = 8192;
    static constexpr std::size_t kPruneTarget = 7168;
    static constexpr std::size_t kHeadroom = 1024;

    explicit InMemoryFlowStore(std::shared_ptr<const flow::Clock> clock = flow::system_clock());

    void upsert(flow::Flow flow) override;
    std::vector<flow::Flow> live() const override;
    std::optional<flow::Flow> get(flow::FlowId id) const override;
    std::vector<AppFlows> grouped_by_app() const override;
    std::size_t len() const override { return flows_by_id_.size(); }
    std::vector<flow::Flow> snapshot(std::int64_t grace_secs) const override;
    void forget_retired_before(flow::Instant cutoff) override;

    // The size above which the next insert prunes.
    std::size_t prune_at() const { return prune_at_; }

private:
    void prune_retired();

    std::unordered_map<flow::FlowId, flow::Flow> flows_by_id_;
    std::size_t prune_at_ = kInitialPruneAt;
};

}  // namespace nerit::store
