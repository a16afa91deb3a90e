#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/flow/flow.hpp"
#include "core/rules/rule.hpp"
#include "core/rules/rule_index.hpp"

namespace nerit::rules {

// Decides the verdict for a new flow: blocklisted host suffixes first, then
// the user's rules in a precomputed order, then the default policy. Not
// thread-safe on its own; its owner serialises access.
class RuleEngine {
public:
    explicit RuleEngine(DefaultPolicy default_policy) : default_(default_policy) {}

    Verdict evaluate(const flow::Flow& flow) const;

    void add_rule(Rule rule);
    // Replaces the default and every rule; the blocklist stays.
    void import(RuleSet set);
    // Default and rules in insertion order; the blocklist is not part of it.
    RuleSet export_rules() const;

    void append_blocklist(std::vector<std::string> suffixes);
    bool domain_blocked(std::string_view host) const;

    DefaultPolicy default_policy() const { return default_; }
    void set_default_policy(DefaultPolicy policy) { default_ = policy; }
    const std::vector<Rule>& rules() const { return rules_; }
    const std::vector<std::size_t>& order() const { return order_; }

private:
    // Sorts rule indices stably by scope rank (remote address first, any
    // endpoint last), a family rule just after the exact ones of its scope,
    // and of family rules of one scope the longer root first.
    void reindex();

    std::vector<std::string> blocklist_;
    std::vector<Rule> rules_;
    std::vector<std::size_t> order_;
    RuleIndex index_;
    DefaultPolicy default_;
};

}  // namespace nerit::rules
