#pragma once

// What the alerts screen shows, worked out from the review state and the
// rules: one row per application awaiting a decision, one per rule the user
// made, and which of the screen's three faces is up. Pure functions of their
// arguments.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/services/review/silent_mode.hpp"
#include "app/services/rules/stored_rule.hpp"

namespace brackenfold::app {

struct AwaitingRow {
    using Key = std::string;

    std::string signingId;
    std::string name;
    // The name's first character upper-cased; "?" for an empty name.
    std::string monogram;
    // What the icon is looked up under, and what picks the tile's colour.
    std::string iconIdentity;
    // Into the theme's monogram palette.
    int tintIndex = 0;
    std::string endpointsSummary;
    // "1 connection", "7 connections".
    std::string connectionsText;
    // "Always allow every connection from ..." and its Deny twin.
    std::string allowHelp;
    std::string denyHelp;

    const Key& key() const { return signingId; }
    friend bool operator==(const AwaitingRow&, const AwaitingRow&) = default;
};

struct DecisionRow {
    using Key = std::string;

    // The rule's id: one rule per process and scope.
    std::string id;
    std::string displayName;
    std::string monogram;
    // Empty for a rule on a path or on processes without an identity.
    std::string iconIdentity;
    int tintIndex = 0;
    // The identifier, the family root + ".*", the path, or "no identity".
    std::string identityLine;
    // The host, ".suffix", "Port <n>", the address, or "Any endpoint".
    std::string scopeLine;
    bool allow = false;

    const Key& key() const { return id; }
    friend bool operator==(const DecisionRow&, const DecisionRow&) = default;
};

// Stands in for the queue when nothing awaits a decision.
struct CaughtUpRow {
    friend bool operator==(const CaughtUpRow&, const CaughtUpRow&) = default;
};

// "Your decisions" and how many rules there are.
struct DecisionsHeaderRow {
    int count = 0;
    friend bool operator==(const DecisionsHeaderRow&, const DecisionsHeaderRow&) = default;
};

// One row of the screen's list, in drawing order after its banners and the
// queue's header.
struct AlertsRow {
    using Key = std::string;
    // In the order of AlertsModel::RowKind.
    using Content = std::variant<AwaitingRow, CaughtUpRow, DecisionsHeaderRow, DecisionRow>;

    Content content;

    // Unique within one list: the kind, then the application's or the rule's id.
    Key key() const;
    friend bool operator==(const AlertsRow&, const AlertsRow&) = default;
};

AwaitingRow awaitingRow(const AwaitingApp& app);
DecisionRow decisionRow(const StoredRule& rule);
// The awaiting applications, or the caught-up row when there are none; then,
// when there are rules, their header and every rule in the store's order.
std::vector<AlertsRow> alertsRows(const std::vector<AwaitingApp>& awaiting, const std::vector<StoredRule>& rules);

// Why the buttons are off while the rule set is read-only.
extern const std::string_view decisionsPausedHelp;

// The screen's face: the filter is off and nothing was ever decided; nothing
// awaits and nothing was decided; or the two lists.
enum class AlertsFace { filterOff, nothingAwaiting, lists };
AlertsFace alertsFace(bool awaitingEmpty, bool rulesEmpty, bool filterIdle);

}  // namespace brackenfold::app
