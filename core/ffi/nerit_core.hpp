#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/dns/dns_message.hpp"
#include "core/flow/clock.hpp"
#include "core/flow/flow.hpp"
#include "core/rules/rule_engine.hpp"
#include "core/store/dns_cache.hpp"
#include "core/store/flow_store.hpp"

namespace nerit {

// The verdict machinery behind one firewall object: rules, tracked flows,
// learned names and the retired flows waiting for history. Not thread-safe:
// NeritFirewall serialises every call.
class NeritCore {
public:
    static constexpr std::size_t kStagedCap = 100'000;
    static constexpr std::size_t kDnsCapacity = 8192;
    static constexpr std::int64_t kMonitorGraceSecs = 60;

    NeritCore(rules::DefaultPolicy policy, std::shared_ptr<const flow::Clock> clock);
    // Tracks flows in the given store instead of an in-memory one.
    NeritCore(rules::DefaultPolicy policy, std::shared_ptr<const flow::Clock> clock,
              std::unique_ptr<store::FlowStore> store);

    // Decides with the host the flow arrived with; a name from the DNS cache
    // is added only afterwards, as a label. A denied flow is staged at once.
    // Once the rules have decided, that verdict is the answer, even when
    // memory runs out while the flow is recorded.
    rules::Verdict evaluate(flow::Flow flow);
    // The rules' verdict alone: nothing is tracked or staged.
    rules::Verdict judge(const flow::Flow& flow) const;
    // Tracks the flow, labelled from the DNS cache, without a verdict.
    void observe(flow::Flow flow);

    // Drops the oldest staged flow when the cap is reached.
    void stage_history(flow::Flow flow);
    // The flows staged since the last clear_staged, oldest first.
    const std::deque<flow::Flow>& staged() const { return staged_; }
    void clear_staged() { staged_.clear(); }

    // A flow is staged when it retires, never again: a second closure report,
    // or a closure of a denied flow, already has its history row.
    void record_flow_stats(flow::FlowId id, std::uint64_t bytes_in, std::uint64_t bytes_out, bool closed);
    void record_flow_sni(flow::FlowId id, std::string host);
    void record_dns_answers(std::vector<dns::AnswerPair> answers);

    void add_rule(rules::Rule rule);
    void import_rules(rules::RuleSet set);
    rules::RuleSet export_rules() const;
    rules::DefaultPolicy default_policy() const { return engine_.default_policy(); }
    void set_default(rules::DefaultPolicy policy) { engine_.set_default_policy(policy); }
    void load_blocklist_suffixes(std::vector<std::string> suffixes);
    bool domain_blocked(std::string_view host) const;

    std::vector<flow::Flow> live_flows() const;
    std::size_t live_count() const;
    // Live flows and those retired within the last minute. Flows retired
    // before that are let go: nothing shows them any more, and after a flood
    // they would hold its memory.
    std::vector<flow::Flow> monitor_flows();
    std::vector<store::AppFlows> monitor_snapshot() const;

    flow::Instant now() const { return clock_->now(); }

private:
    // Labels, stages when retired, and tracks a flow that has its verdict.
    void track_judged(flow::Flow flow, bool retired) noexcept;
    void label_from_dns(flow::Flow& flow) const;

    std::shared_ptr<const flow::Clock> clock_;
    rules::RuleEngine engine_;
    std::deque<flow::Flow> staged_;
    store::DnsCache dns_;
    std::unique_ptr<store::FlowStore> store_;
};

}  // namespace nerit
