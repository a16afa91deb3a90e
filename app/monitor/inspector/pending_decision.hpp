#pragma once

// A decision the inspector asks the user to confirm, and the rule change it
// makes once confirmed. The change names its rules from the moment the
// decision is made, so confirming acts on what the user saw, whatever is
// selected by then.

#include <optional>
#include <string>
#include <vector>

#include "app/monitor/inspector/inspector_rules.hpp"
#include "app/services/rules/stored_rule.hpp"
#include "shared/diagnostic_vocabulary.hpp"

namespace brackenfold::app {

struct RuleChange {
    // Removed first, so that an addition never meets a rule it replaces.
    std::vector<StoredRule> removals;
    std::optional<StoredRule> addition;

    bool empty() const { return removals.empty() && !addition; }
    // Nothing while the rule set is read-only: it is asked again now, since
    // it may have become so while the confirmation was open.
    void apply(InspectorRules& rules) const;

    friend bool operator==(const RuleChange&, const RuleChange&) = default;
};

struct PendingDecision {
    // New for every decision made.
    shared::Uuid id = shared::Uuid::random();
    std::string title;
    std::string message;
    std::string confirmLabel;
    bool destructive = false;
    RuleChange change;
};

}  // namespace brackenfold::app
