#pragma once

// The application mode's decision row and footer: what the application's
// app-wide rule is, and the confirmations that block it whole or lift its
// blocks. Lifting removes block rules only; an allow the user saved stays.

#include <optional>
#include <string>

#include "app/monitor/inspector/inspector_rules.hpp"
#include "app/monitor/inspector/pending_decision.hpp"
#include "app/services/live/monitor_records.hpp"

namespace brackenfold::app {

struct AppStateRow {
    std::string badgeText;
    // Theme colour names.
    std::string tint;
    std::string fill;
    bool dot = false;
    std::string note;

    friend bool operator==(const AppStateRow&, const AppStateRow&) = default;
};

struct AppDecisionControls {
    bool blockEnabled = false;
    bool unblockEnabled = false;
    // Why no rule can be attached; absent for a signed application.
    std::optional<std::string> unsignedNote;
    PendingDecision block;
    PendingDecision unblock;
};

AppStateRow appStateRow(const AppGroupVM& group, const InspectorRules& rules);
AppDecisionControls appDecisionControls(const AppGroupVM& group, const InspectorRules& rules);

}  // namespace brackenfold::app
