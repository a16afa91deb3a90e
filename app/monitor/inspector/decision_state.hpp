#pragma once

// What the inspector's connection footer says and offers for one endpoint of
// one application: whether a saved rule blocks it and which one, what a
// block would stop, and the confirmations that turn a choice into a rule.
// What it says is what the engine does to the flow as the filter sees it:
// an endpoint's own rule decides before the application-wide one, so an
// allowed site of a blocked application reads as allowed; a name learned
// only from the traffic decides nothing unless the site-blocking proxy
// enforces it; a block goes beside an allow it would be tried before, and
// takes the allow's place only where the engine would rank it below that
// allow and the allow names this application alone.

#include <optional>
#include <string>

#include "app/monitor/inspector/inspector_rules.hpp"
#include "app/monitor/inspector/pending_decision.hpp"
#include "app/services/live/monitor_records.hpp"

namespace brackenfold::app {

struct DecisionState {
    bool isBlocked = false;
    // The host when the flow has a host name, else the address.
    std::string dest;
    // What a block of this endpoint would stop.
    std::string scopeLine;
    // Which block is in force; shown only while blocked.
    std::string inForceLine;
    std::optional<std::string> existingAllowNote;
    // Absent when nothing names the endpoint: no usable host, no valid address.
    std::optional<PendingDecision> blockDecision;
    PendingDecision blockAppDecision;
    PendingDecision allowDecision;
    bool allowEnabled = false;
    // The help text of the disabled allow control.
    std::string allowDisabledReason;
};

DecisionState decisionContext(const AppGroupVM& group, const FlowVM& flow, const InspectorRules& rules,
                              bool proxyEnabled);

// An application-wide rule for the group; nothing for an unsigned one.
RuleChange appDecisionChange(const AppGroupVM& group, bool allow);

}  // namespace brackenfold::app
