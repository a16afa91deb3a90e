#include "core/store/in_memory_flow_store.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>

namespace nerit::store {
namespace {

bool is_live(const flow::Flow& flow) { return !flow::is_retired(flow.state); }

}  // namespace

InMemoryFlowStore::InMemoryFlowStore(std::shared_ptr<const flow::Clock> clock) : FlowStore(std::move(clock)) {}

void InMemoryFlowStore::upsert(flow::Flow flow) {
    const flow::FlowId id = flow.id;
    flows_by_id_.insert_or_assign(id, std::move(flow));
    if (flows_by_id_.size() > prune_at_) prune_retired();
}

void InMemoryFlowStore::prune_retired() {
    const std::size_t excess = flows_by_id_.size() - kPruneTarget;

    struct Candidate {
        flow::FlowId id;
        flow::Instant last_seen;
    };
    std::vector<Candidate> candidates;
    for (const auto& [id, flow] : flows_by_id_) {
        if (flow::is_retired(flow.state)) candidates.push_back({id, flow.last_seen});
    }

    // Only which flows go matters, not their order: selecting the `excess`
    // oldest is enough. Ties at the cut fall either way.
    if (candidates.size() > excess) {
        std::nth_element(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(excess),
                         candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.last_seen < b.last_seen; });
        candidates.resize(excess);
    }
    for (const Candidate& candidate : candidates) flows_by_id_.erase(candidate.id);

    const std::size_t size = flows_by_id_.size();
    if (size > kInitialPruneAt) {
        const std::size_t largest = std::numeric_limits<std::size_t>::max();
        prune_at_ = size > largest - kHeadroom ? largest : size + kHeadroom;
    } else {
        prune_at_ = kInitialPruneAt;
    }
}

std::vector<flow::Flow> InMemoryFlowStore::live() const {
    std::vector<flow::Flow> flows;
    for (const auto& [id, flow] : flows_by_id_) {
        if (is_live(flow)) flows.push_back(flow);
    }
    return flows;
}

std::optional<flow::Flow> InMemoryFlowStore::get(flow::FlowId id) const {
    const auto found = flows_by_id_.find(id);
    if (found == flows_by_id_.end()) return std::nullopt;
    return found->second;
}

std::vector<AppFlows> InMemoryFlowStore::grouped_by_app() const {
    // std::string compares by unsigned byte value (char_traits<char>::lt), so
    // upper-case ASCII names sort before lower-case ones and a prefix first.
    std::map<std::string, std::vector<flow::Flow>> groups;
    for (flow::Flow& flow : live()) {
        std::string name = flow.process.name;
        groups[std::move(name)].push_back(std::move(flow));
    }
    std::vector<AppFlows> result;
    result.reserve(groups.size());
    for (auto& [name, flows] : groups) result.emplace_back(name, std::move(flows));
    return result;
}

std::vector<flow::Flow> InMemoryFlowStore::snapshot(std::int64_t grace_secs) const {
    const flow::Instant cutoff = now() - std::chrono::seconds(grace_secs);
    std::vector<flow::Flow> flows;
    for (const auto& [id, flow] : flows_by_id_) {
        if (is_live(flow) || flow.last_seen >= cutoff) flows.push_back(flow);
    }
    return flows;
}

void InMemoryFlowStore::forget_retired_before(flow::Instant cutoff) {
    std::erase_if(flows_by_id_, [cutoff](const auto& entry) {
        return flow::is_retired(entry.second.state) && entry.second.last_seen < cutoff;
    });
    // A hash table keeps the buckets of its largest size: give back those a
    // burst of flows left, but only well below it, so that the usual ups and
    // downs of traffic never rehash.
    constexpr std::size_t smallest = 1024;
    if (flows_by_id_.bucket_count() > smallest && flows_by_id_.bucket_count() >= 8 * flows_by_id_.size()) {
        flows_by_id_.rehash(0);
    }
}

}  // namespace nerit::store
