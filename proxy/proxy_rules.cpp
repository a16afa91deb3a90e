/*
 * Holds the current rule engine and replaces it as a whole. A load parses, counts and builds
 * outside the lock and takes it only to swap the pointer, while a verdict copies the pointer under
 * the lock and evaluates afterwards. A verdict under way therefore keeps its engine alive through
 * a reload.
 */
#include "proxy/proxy_rules.hpp"

#include <algorithm>
#include <utility>

#include "core/ffi/flow_conversions.hpp"
#include "core/rules/rules_document.hpp"

namespace brackenfold::proxy {

namespace rules = nerit::rules;

ProxyRules::ProxyRules() : engine_(std::make_shared<rules::RuleEngine>(rules::DefaultPolicy::SilentAllow)) {}

ProxyRules::LoadOutcome ProxyRules::load(const std::optional<std::string>& document) {
    std::optional<rules::RuleSet> set;
    if (document) set = rules::read_document(*document);
    if (!set) {
        const std::lock_guard lock(mutex_);
        return {document ? Load::rejected : Load::unread, denyRules_};
    }

    const auto denyRules = static_cast<std::size_t>(std::ranges::count_if(
        set->rules, [](const rules::Rule& rule) { return rule.action == rules::Action::Deny; }));
    auto engine = std::make_shared<rules::RuleEngine>(rules::DefaultPolicy::SilentAllow);
    engine->import(std::move(*set));
    // Has to follow the import, which may bring in the document's own default. The engine is still
    // private to this call.
    engine->set_default_policy(rules::DefaultPolicy::SilentAllow);

    const std::lock_guard lock(mutex_);
    engine_ = std::move(engine);
    denyRules_ = denyRules;
    return {Load::accepted, denyRules};
}

std::shared_ptr<const rules::RuleEngine> ProxyRules::engine() const {
    const std::lock_guard lock(mutex_);
    return engine_;
}

bool ProxyRules::blocks(const nerit::FlowInfo& flow) const {
    // The instant plays no part in a verdict.
    return engine()->evaluate(nerit::into_flow(flow, nerit::flow::Instant{})) == rules::Verdict::Deny;
}

}  // namespace brackenfold::proxy
