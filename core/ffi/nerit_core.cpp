/*
 * Takes a flow through the rules, the DNS label, the staging list and the store, in that order.
 * The rule engine decides first, so a name learned from DNS never influences the verdict of the
 * flow it labels. A flow enters staged_ either when it is denied or when it closes, and waits
 * there until the owner clears the list. Lookups of tracked flows and their statistics go through
 * the FlowStore, which may be supplied from outside.
 */
#include "core/ffi/nerit_core.hpp"

#include <chrono>

#include "core/store/in_memory_flow_store.hpp"

namespace nerit {
namespace {

flow::FlowState state_for(rules::Verdict verdict) {
    switch (verdict) {
        case rules::Verdict::Allow: return flow::FlowState::Allowed;
        case rules::Verdict::Deny: return flow::FlowState::Denied;
        case rules::Verdict::Prompt: return flow::FlowState::Pending;
    }
    // Reached when the value is none of the enumerators, which a C++ enum can hold; such a flow
    // counts as undecided.
    return flow::FlowState::Pending;
}

}  // namespace

// The clock is copied rather than moved because it is needed twice: the core and its in-memory
// store must measure time with the same clock.
NeritCore::NeritCore(rules::DefaultPolicy policy, std::shared_ptr<const flow::Clock> clock)
    : NeritCore(policy, clock, std::make_unique<store::InMemoryFlowStore>(clock)) {}

NeritCore::NeritCore(rules::DefaultPolicy policy, std::shared_ptr<const flow::Clock> clock,
                     std::unique_ptr<store::FlowStore> store)
    : clock_(std::move(clock)),
      engine_(policy),
      dns_(store::DnsCache::with_capacity(kDnsCapacity)),
      store_(std::move(store)) {}

rules::Verdict NeritCore::evaluate(flow::Flow flow) {
    // Stays outside the noexcept step below: if the engine throws, the exception reaches the
    // caller and nothing has been tracked or staged.
    const rules::Verdict verdict = engine_.evaluate(flow);
    flow.state = state_for(verdict);
    track_judged(std::move(flow), verdict == rules::Verdict::Deny);
    return verdict;
}

rules::Verdict NeritCore::judge(const flow::Flow& flow) const { return engine_.evaluate(flow); }

void NeritCore::track_judged(flow::Flow flow, bool retired) noexcept {
    // The caller acts on the verdict whatever happens here, so a failure (only
    // memory can run out) costs the flow its label, row or tracking, never
    // the verdict: answering anything else would contradict a staged row.
    try {
        // The label comes first so that both the staged copy and the tracked flow carry it.
        // Staging takes a copy and must precede upsert, which is given the flow by move.
        label_from_dns(flow);
        if (retired) stage_history(flow);
        store_->upsert(std::move(flow));
    } catch (...) {
    }
}

void NeritCore::observe(flow::Flow flow) {
    label_from_dns(flow);
    store_->upsert(std::move(flow));
}

void NeritCore::label_from_dns(flow::Flow& flow) const {
    // A host that came with the flow wins over the cache. When the cache has no name for the
    // address either, the flow stays without one.
    if (flow.endpoint.host) return;
    flow.endpoint.host = dns_.lookup(flow.endpoint.ip);
}

void NeritCore::stage_history(flow::Flow flow) {
    // Making room before adding keeps the list within the cap: at 100,000 staged flows the oldest
    // goes and the size stays at 100,000.
    if (staged_.size() >= kStagedCap) staged_.pop_front();
    staged_.push_back(std::move(flow));
}

void NeritCore::record_flow_stats(flow::FlowId id, std::uint64_t bytes_in, std::uint64_t bytes_out, bool closed) {
    // The state has to be read before the update, since afterwards a closed flow looks retired in
    // any case. An unknown id is ignored.
    const auto before = store_->get(id);
    if (!before) return;
    store_->record_stats(id, bytes_in, bytes_out, closed);
    if (closed && !flow::is_retired(before->state)) {
        // Fetched again so that the history row has the byte counts and state from after the
        // update, not those in before.
        if (auto retired = store_->get(id)) stage_history(std::move(*retired));
    }
}

void NeritCore::record_flow_sni(flow::FlowId id, std::string host) { store_->record_host(id, std::move(host)); }

void NeritCore::record_dns_answers(std::vector<dns::AnswerPair> answers) {
    for (auto& [address, name] : answers) dns_.record(address, std::move(name));
}

void NeritCore::add_rule(rules::Rule rule) { engine_.add_rule(std::move(rule)); }

void NeritCore::import_rules(rules::RuleSet set) { engine_.import(std::move(set)); }

rules::RuleSet NeritCore::export_rules() const { return engine_.export_rules(); }

void NeritCore::load_blocklist_suffixes(std::vector<std::string> suffixes) {
    engine_.append_blocklist(std::move(suffixes));
}

bool NeritCore::domain_blocked(std::string_view host) const { return engine_.domain_blocked(host); }

std::vector<flow::Flow> NeritCore::live_flows() const { return store_->live(); }

std::size_t NeritCore::live_count() const { return store_->live().size(); }

std::vector<flow::Flow> NeritCore::monitor_flows() {
    // Forgetting comes first, so the snapshot is taken from a store already trimmed to the last 60
    // seconds of retired flows. This is why the method is not const, unlike the other queries.
    store_->forget_retired_before(now() - std::chrono::seconds(kMonitorGraceSecs));
    return store_->snapshot(kMonitorGraceSecs);
}

std::vector<store::AppFlows> NeritCore::monitor_snapshot() const { return store_->grouped_by_app(); }

}  // namespace nerit
