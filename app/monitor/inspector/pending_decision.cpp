#include "app/monitor/inspector/pending_decision.hpp"

namespace brackenfold::app {

void RuleChange::apply(InspectorRules& rules) const {
    if (empty() || !rules.lossless()) return;
    for (const StoredRule& rule : removals) rules.deleteRule(rule);
    if (addition) rules.add(*addition);
}

}  // namespace brackenfold::app
