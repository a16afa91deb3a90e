/*
 * Passes a decision's removals and addition to the rules in a single batch, skipping empty
 * changes.
 */
#include "app/monitor/inspector/pending_decision.hpp"

namespace brackenfold::app {

void RuleChange::apply(InspectorRules& rules) const {
    if (empty() || !rules.lossless()) return;
    RuleBatch batch{.removals = removals};
    if (addition) batch.additions.push_back(*addition);
    rules.apply(batch);
}

}  // namespace brackenfold::app
