/*
 * Forwards four store signals one to one. Any change of the rules is announced as a count change,
 * without comparing counts; the store is held by reference.
 */
#include "app/shell/window/rule_summary.hpp"

namespace brackenfold::app {

RuleSummary::RuleSummary(RuleStore& store, QObject* parent) : QObject(parent), store_(store) {
    connect(&store_, &RuleStore::extensionSyncedChanged, this, &RuleSummary::extensionSyncedChanged);
    connect(&store_, &RuleStore::notEnforcedDetailChanged, this, &RuleSummary::notEnforcedDetailChanged);
    connect(&store_, &RuleStore::rulesFileRejectedChanged, this, &RuleSummary::rulesFileRejectedChanged);
    connect(&store_, &RuleStore::rulesChanged, this, &RuleSummary::ruleCountChanged);
}

}  // namespace brackenfold::app
