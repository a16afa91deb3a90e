/*
 * Puts one mutex and a no-throw boundary around NeritCore and converts between the facade's types
 * and the core's. Each public method catches whatever is thrown and returns a fixed fallback, so
 * callers never see an exception. Work that needs no shared state, such as parsing or writing
 * documents, is done outside the lock where possible to keep verdicts from waiting. The core does
 * no locking itself, so every access to core_ here is made with mutex_ held.
 */
#include "core/ffi/nerit_firewall.hpp"

#include <algorithm>
#include <limits>

#include "core/dns/dns_message.hpp"
#include "core/ffi/flow_conversions.hpp"
#include "core/ffi/rule_conversions.hpp"
#include "core/rules/rules_document.hpp"

namespace nerit {
namespace {

// A template because the monitor hands over a vector of flows and the staged list is a deque.
template <class Flows>
std::vector<FlowSnapshot> to_snapshots(const Flows& flows) {
    std::vector<FlowSnapshot> snapshots;
    snapshots.reserve(flows.size());
    for (const flow::Flow& flow : flows) snapshots.push_back(to_snapshot(flow));
    return snapshots;
}

// The verdict that stands for a policy when no rule has decided. Values outside the enumerators
// give Prompt, so the choice goes to the user.
rules::Verdict verdict_of(rules::DefaultPolicy policy) {
    switch (policy) {
        case rules::DefaultPolicy::Ask: return rules::Verdict::Prompt;
        case rules::DefaultPolicy::SilentAllow: return rules::Verdict::Allow;
        case rules::DefaultPolicy::SilentDeny: return rules::Verdict::Deny;
    }
    return rules::Verdict::Prompt;
}

// Memory ran out before the rules decided (a decided verdict is always
// returned by the caller). Answer as if no rule decided, so the user's
// posture (monitoring or lockdown) still holds; nothing was staged.
VerdictKind posture_verdict(std::mutex& mutex, const NeritCore& core) noexcept {
    try {
        // Takes the mutex again, so the caller must have released it: std::mutex is not recursive.
        // In evaluate and judge the guard is inside the try block and is gone before this function
        // is called.
        std::lock_guard lock(mutex);
        return to_facade(verdict_of(core.default_policy()));
    } catch (...) {
        // Reached when even reading the policy fails; asking assumes neither posture.
        return VerdictKind::Prompt;
    }
}

}  // namespace

NeritFirewall::NeritFirewall(DefaultPolicyKind policy, std::shared_ptr<const flow::Clock> clock)
    : core_(to_rules(policy), std::move(clock)) {}

NeritFirewall::NeritFirewall(DefaultPolicyKind policy, std::shared_ptr<const flow::Clock> clock,
                             std::unique_ptr<store::FlowStore> store)
    : core_(to_rules(policy), std::move(clock), std::move(store)) {}

VerdictKind NeritFirewall::evaluate(const FlowInfo& flow) noexcept {
    try {
        std::lock_guard lock(mutex_);
        // The time is read under the lock, as part of the same step that judges and tracks the
        // flow.
        return to_facade(core_.evaluate(into_flow(flow, core_.now())));
    } catch (...) {
    }
    // Reached only after an exception, since success returns from inside the try block.
    return posture_verdict(mutex_, core_);
}

VerdictKind NeritFirewall::judge(const FlowInfo& flow) noexcept {
    try {
        std::lock_guard lock(mutex_);
        // The core's judge leaves no trace, so a caller can ask the same question again without
        // adding tracked flows or history.
        return to_facade(core_.judge(into_flow(flow, core_.now())));
    } catch (...) {
    }
    return posture_verdict(mutex_, core_);
}

void NeritFirewall::record_flow_stats(std::uint64_t flow_id, std::uint64_t bytes_in, std::uint64_t bytes_out,
                                      bool closed) noexcept {
    try {
        std::lock_guard lock(mutex_);
        core_.record_flow_stats(flow::FlowId{flow_id}, bytes_in, bytes_out, closed);
    } catch (...) {
    }
}

std::vector<FlowSnapshot> NeritFirewall::monitor_snapshot() noexcept {
    try {
        std::vector<flow::Flow> flows;
        {
            // The lock covers just the copying of the flows. Converting them to snapshots works on
            // that copy, so a long list does not hold up verdicts meanwhile.
            std::lock_guard lock(mutex_);
            flows = core_.monitor_flows();
        }
        return to_snapshots(flows);
    } catch (...) {
        return {};
    }
}

std::vector<FlowSnapshot> NeritFirewall::drain_history() noexcept {
    try {
        // Converted before the staged list is emptied: should the conversion
        // fail, the flows stay staged for the next drain instead of being lost.
        std::lock_guard lock(mutex_);
        // Unlike in monitor_snapshot, the lock is held through the conversion. A flow staged
        // between converting and clearing would otherwise be erased without having been returned.
        std::vector<FlowSnapshot> drained = to_snapshots(core_.staged());
        core_.clear_staged();
        return drained;
    } catch (...) {
        // An empty result therefore means either that nothing was staged or that the drain failed;
        // in the second case a later call still finds the flows.
        return {};
    }
}

bool NeritFirewall::import_rules(std::string_view json) noexcept {
    try {
        // Parsed before the lock is taken. A document that cannot be read returns false here,
        // before the core's rules have been touched.
        auto set = rules::read_document(json);
        if (!set) return false;
        std::lock_guard lock(mutex_);
        core_.import_rules(std::move(*set));
        return true;
    } catch (...) {
        return false;
    }
}

std::string NeritFirewall::export_rules() noexcept {
    try {
        rules::RuleSet set;
        {
            // The set is copied under the lock and written out as text after it is released, so
            // the document shows the rules at one moment.
            std::lock_guard lock(mutex_);
            set = core_.export_rules();
        }
        return rules::write_document(set);
    } catch (...) {
        // What the writer gives when it cannot write: every reader rejects it.
        return "null";
    }
}

DefaultPolicyKind NeritFirewall::default_policy() noexcept {
    try {
        std::lock_guard lock(mutex_);
        return to_facade(core_.default_policy());
    } catch (...) {
        return DefaultPolicyKind::Ask;
    }
}

void NeritFirewall::set_default(DefaultPolicyKind policy) noexcept {
    try {
        std::lock_guard lock(mutex_);
        core_.set_default(to_rules(policy));
    } catch (...) {
    }
}

bool NeritFirewall::add_rule_checked(const RuleSpec& rule) noexcept {
    try {
        // Converted and checked without the lock. False stands both for a rule that was turned
        // down and for a failure while adding it.
        auto converted = to_rule(rule);
        if (!converted) return false;
        std::lock_guard lock(mutex_);
        core_.add_rule(std::move(*converted));
        return true;
    } catch (...) {
        return false;
    }
}

// For callers that do not need to know whether the rule was accepted; the result is dropped.
void NeritFirewall::add_rule(const RuleSpec& rule) noexcept { add_rule_checked(rule); }

std::uint32_t NeritFirewall::live_count() noexcept {
    try {
        std::lock_guard lock(mutex_);
        const std::size_t count = core_.live_count();
        // Capped rather than cut off: 4,294,967,297 live flows would become 1 in a plain cast to
        // 32 bits, but here give 4,294,967,295.
        return static_cast<std::uint32_t>(std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max()));
    } catch (...) {
        return 0;
    }
}

bool NeritFirewall::domain_blocked(std::string_view host) noexcept {
    try {
        std::lock_guard lock(mutex_);
        return core_.domain_blocked(host);
    } catch (...) {
        return false;
    }
}

void NeritFirewall::record_flow_sni(std::uint64_t flow_id, std::string host) noexcept {
    try {
        std::lock_guard lock(mutex_);
        core_.record_flow_sni(flow::FlowId{flow_id}, std::move(host));
    } catch (...) {
    }
}

void NeritFirewall::submit_dns_answer(std::span<const std::uint8_t> packet) noexcept {
    try {
        // The packet is parsed before locking, and one without usable answers returns without ever
        // taking the mutex, so DNS traffic of no interest does not delay verdicts.
        auto answers = dns::parse_answers(packet);
        if (answers.empty()) return;
        std::lock_guard lock(mutex_);
        core_.record_dns_answers(std::move(answers));
    } catch (...) {
    }
}

void NeritFirewall::load_blocklist_suffixes(std::vector<std::string> suffixes) noexcept {
    try {
        std::lock_guard lock(mutex_);
        core_.load_blocklist_suffixes(std::move(suffixes));
    } catch (...) {
    }
}

}  // namespace nerit
