#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ffi/nerit_core.hpp"
#include "core/ffi/records.hpp"

namespace nerit {

// The core's firewall object: rules, default policy, tracked flows, learned
// names and staged history behind one lock, so any thread may call it.
// Untrusted input (a rules document, a DNS packet) is parsed before the lock
// is taken, because the verdict path waits on the same lock. No function
// throws: failures come back as false, an empty result or no effect.
class NeritFirewall {
public:
    explicit NeritFirewall(DefaultPolicyKind policy,
                           std::shared_ptr<const flow::Clock> clock = flow::system_clock());
    NeritFirewall(DefaultPolicyKind policy, std::shared_ptr<const flow::Clock> clock,
                  std::unique_ptr<store::FlowStore> store);
    NeritFirewall(const NeritFirewall&) = delete;
    NeritFirewall& operator=(const NeritFirewall&) = delete;

    VerdictKind evaluate(const FlowInfo& flow) noexcept;
    // The verdict alone, for a flow that is not itself tracked (another
    // program sharing a tracked flow's socket); nothing is recorded.
    VerdictKind judge(const FlowInfo& flow) noexcept;
    // The counts are the platform's running totals for the flow.
    void record_flow_stats(std::uint64_t flow_id, std::uint64_t bytes_in, std::uint64_t bytes_out,
                           bool closed) noexcept;
    // Live flows and those retired within the last 60 s, in no promised order.
    std::vector<FlowSnapshot> monitor_snapshot() noexcept;
    // The retired flows staged since the last drain, oldest first.
    std::vector<FlowSnapshot> drain_history() noexcept;

    // True when the document was installed; false leaves everything as it was.
    bool import_rules(std::string_view json) noexcept;
    std::string export_rules() noexcept;
    // Read it back after every import: an import replaces it.
    DefaultPolicyKind default_policy() noexcept;
    void set_default(DefaultPolicyKind policy) noexcept;
    bool add_rule_checked(const RuleSpec& rule) noexcept;
    void add_rule(const RuleSpec& rule) noexcept;

    std::uint32_t live_count() noexcept;
    bool domain_blocked(std::string_view host) noexcept;
    // Labels a tracked flow that has no host yet; never changes a verdict.
    void record_flow_sni(std::uint64_t flow_id, std::string host) noexcept;
    // Learns address-to-name pairs from a DNS response, for labelling only.
    void submit_dns_answer(std::span<const std::uint8_t> packet) noexcept;
    void load_blocklist_suffixes(std::vector<std::string> suffixes) noexcept;

private:
    std::mutex mutex_;
    NeritCore core_;
};

}  // namespace nerit
