#include "core/rules/rule_engine.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

#include "core/flow/overloaded.hpp"
#include "core/rules/matching.hpp"

namespace nerit::rules {
namespace {

int rank(const Rule& rule) {
    const int base = std::visit(Overloaded{
                                    [](const scope::RemoteIp&) { return 0; },
                                    [](const scope::Host&) { return 2; },
                                    [](const scope::DomainSuffix&) { return 4; },
                                    [](const scope::Port&) { return 6; },
                                    [](const scope::AnyEndpoint&) { return 8; },
                                },
                                rule.scope);
    return base + (std::holds_alternative<process_match::SignatureFamily>(rule.process) ? 1 : 0);
}

// Among family rules of one rank, a longer root first: two roots that both
// cover an identifier are one a prefix of the other, and the longer names
// the narrower family, so a decision about a nested family is not hidden by
// an earlier one about the family around it.
std::size_t family_root_length(const Rule& rule) {
    const auto* family = std::get_if<process_match::SignatureFamily>(&rule.process);
    return family == nullptr ? 0 : family->root.size();
}

Verdict to_verdict(Action action) { return action == Action::Allow ? Verdict::Allow : Verdict::Deny; }

}  // namespace

Verdict RuleEngine::evaluate(const flow::Flow& flow) const {
    if (flow.endpoint.host && domain_blocked(*flow.endpoint.host)) return Verdict::Deny;

    if (const auto deciding = index_.first_match(rules_, order_, flow)) return to_verdict(rules_[*deciding].action);

    switch (default_) {
        case DefaultPolicy::Ask: return Verdict::Prompt;
        case DefaultPolicy::SilentAllow: return Verdict::Allow;
        case DefaultPolicy::SilentDeny: return Verdict::Deny;
    }
    return Verdict::Prompt;
}

void RuleEngine::add_rule(Rule rule) {
    rules_.push_back(std::move(rule));
    reindex();
}

void RuleEngine::import(RuleSet set) {
    default_ = set.default_policy;
    rules_ = std::move(set.rules);
    reindex();
}

RuleSet RuleEngine::export_rules() const { return RuleSet{default_, rules_}; }

void RuleEngine::append_blocklist(std::vector<std::string> suffixes) {
    blocklist_.insert(blocklist_.end(), std::make_move_iterator(suffixes.begin()),
                      std::make_move_iterator(suffixes.end()));
}

bool RuleEngine::domain_blocked(std::string_view host) const {
    return std::any_of(blocklist_.begin(), blocklist_.end(),
                       [&](const std::string& suffix) { return matches_domain(host, suffix); });
}

void RuleEngine::reindex() {
    // Lower rank first, then the longer family root.
    std::vector<std::pair<int, std::ptrdiff_t>> keys(rules_.size());
    std::transform(rules_.begin(), rules_.end(), keys.begin(), [](const Rule& rule) {
        return std::pair{rank(rule), -static_cast<std::ptrdiff_t>(family_root_length(rule))};
    });
    order_.resize(rules_.size());
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    index_.rebuild(rules_, order_);
}

}  // namespace nerit::rules
