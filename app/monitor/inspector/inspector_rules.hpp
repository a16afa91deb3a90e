#pragma once

// What the inspector reads of the user's rules and the only way it changes
// them. The app's rule store stands behind it; tests put a fake in its place.

#include <optional>
#include <string_view>
#include <vector>

#include "app/services/rules/rule_store.hpp"
#include "app/services/rules/stored_rule.hpp"
#include "core/ffi/records.hpp"

namespace brackenfold::app {

class InspectorRules {
public:
    virtual ~InspectorRules() = default;

    // False while the rule set is read-only.
    virtual bool lossless() const = 0;
    virtual nerit::DefaultPolicyKind defaultPolicy() const = 0;
    // In list order.
    virtual const std::vector<StoredRule>& rules() const = 0;
    // The application's rule that decides this endpoint, as the engine picks it.
    virtual std::optional<StoredRule> endpointRule(std::string_view signingId, std::optional<std::string_view> host,
                                                   std::string_view ip, int port) const = 0;
    // One decision's rules, changed as one.
    virtual void apply(const RuleBatch& batch) = 0;
};

// The app's rule store.
class RuleStoreRules final : public InspectorRules {
public:
    explicit RuleStoreRules(RuleStore& store) : store_(store) {}

    bool lossless() const override { return store_.lossless(); }
    nerit::DefaultPolicyKind defaultPolicy() const override { return store_.defaultPolicy(); }
    const std::vector<StoredRule>& rules() const override { return store_.rules(); }
    std::optional<StoredRule> endpointRule(std::string_view signingId, std::optional<std::string_view> host,
                                           std::string_view ip, int port) const override {
        return store_.endpointRule(signingId, host, ip, port);
    }
    void apply(const RuleBatch& batch) override { store_.apply(batch); }

private:
    RuleStore& store_;
};

}  // namespace brackenfold::app
