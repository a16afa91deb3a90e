/*
 * Turns awaiting applications and stored rules into finished rows, with texts, icon identity and
 * colour worked out here so the view only has to show them. alertsRows sets the order of the list
 * and calls awaitingRow or decisionRow for each entry; both take the colour from the icon
 * identity, so a helper looks like its parent. Each row's key depends only on its kind and id,
 * which lets a row keep its place when its texts change. alertsFace is separate and needs only to
 * know whether the lists are empty and the filter idle.
 */
#include "app/monitor/alerts/alerts_rows.hpp"

#include <variant>

#include "app/services/live/app_icon_identity.hpp"
#include "app/services/live/counted_words.hpp"
#include "app/services/live/text_case.hpp"
#include "app/services/live/theme_palette.hpp"
#include "app/services/rules/app_rule_target.hpp"
#include "app/services/rules/rule_wording.hpp"
#include "core/flow/overloaded.hpp"

namespace brackenfold::app {
namespace {

// Passing the palette's own size keeps the index in step with the palette when colours are added
// or removed.
int tintIndexOf(std::string_view colourSource) {
    return AppIconIdentity::colorIndex(colourSource, static_cast<int>(theme::monogramPalette.size()));
}

// The identity a rule's mark shows: the application's own for a rule on an
// identifier or a family, none for a path or an unidentified process.
std::string iconIdentityOf(const StoredRule::Process& process) {
    // A signature may name a helper, so it is cut to its family root: org.example.suite.helper
    // gives org.example.suite. A family rule already holds its root and is used as it is.
    if (const auto* signature = std::get_if<StoredRule::Process::Signature>(&process.value)) {
        return AppIconIdentity::familyRoot(signature->id);
    }
    if (const auto* family = std::get_if<StoredRule::Process::SignatureFamily>(&process.value)) return family->root;
    return {};
}

}  // namespace

// The extern declaration in the header gives this constant external linkage; without it, a const
// at namespace scope would be private to this file.
const std::string_view decisionsPausedHelp =
    "New decisions are paused: your rules file was written by a newer version of Brackenfold and contains rules "
    "this one can’t read, so it can’t place a new rule correctly. See the Rules screen.";

AwaitingRow awaitingRow(const AwaitingApp& app) {
    // This root describes what the rule will cover and is not the one used for the icon below. For
    // org.example.elan.helper.gpu the icon's root is org.example.elan.
    const auto root = appFamilyRoot(app.signingId);
    // Built once for both help texts, so Allow and Deny cannot come to describe different
    // coverage.
    const std::string target = ruleTargetPhrase(app.name, app.signingId, root) + ". " +
                               ruleScopeNote(app.signingId, root);
    std::string identity = AppIconIdentity::familyRoot(app.signingId);
    // Worked out before the return because the initializers run in order: identity is moved into
    // iconIdentity before tintIndex is set, and would no longer hold its text there.
    const int tint = tintIndexOf(identity);
    return {
        .signingId = app.signingId,
        .name = app.name,
        .monogram = app.name.empty() ? "?" : firstCharacterOnlyUppercased(app.name),
        .iconIdentity = std::move(identity),
        .tintIndex = tint,
        .endpointsSummary = app.endpointsSummary,
        .connectionsText = counted(app.connections, "connection", "connections"),
        .allowHelp = "Always allow every connection from " + target,
        .denyHelp = "Always block every connection from " + target,
    };
}

DecisionRow decisionRow(const StoredRule& rule) {
    std::string identity = iconIdentityOf(rule.process);
    // A path or unidentified process has no identity, so the display name picks the colour:
    // /opt/tool is coloured by "tool". As in awaitingRow, this has to happen before identity is
    // moved.
    const int tint = tintIndexOf(identity.empty() ? rule.displayName() : identity);
    return {
        .id = rule.id(),
        .displayName = rule.displayName(),
        .monogram = rule.monogram(),
        .iconIdentity = std::move(identity),
        .tintIndex = tint,
        .identityLine = rule_wording::subject(rule),
        .scopeLine = rule_wording::scope(rule),
        .allow = rule.allow,
    };
}

AlertsRow::Key AlertsRow::key() const {
    // The prefixes keep an application and a rule with the same id apart. All the lambdas must
    // return the same type for std::visit, hence the explicit std::string around the two literals.
    return std::visit(nerit::Overloaded{
                          [](const AwaitingRow& row) { return "app:" + row.signingId; },
                          [](const CaughtUpRow&) { return std::string("caughtUp"); },
                          [](const DecisionsHeaderRow&) { return std::string("decisions"); },
                          [](const DecisionRow& row) { return "rule:" + row.id; },
                      },
                      content);
}

std::vector<AlertsRow> alertsRows(const std::vector<AwaitingApp>& awaiting, const std::vector<StoredRule>& rules) {
    std::vector<AlertsRow> rows;
    // At most two rows come on top of the entries: the caught-up row and the header. Two
    // applications and two rules fill five of the six places.
    rows.reserve(awaiting.size() + rules.size() + 2);
    for (const AwaitingApp& app : awaiting) rows.push_back({awaitingRow(app)});
    if (awaiting.empty()) rows.push_back({CaughtUpRow{}});
    // Returns before the header is added, so a header with a count of 0 never appears.
    if (rules.empty()) return rows;
    rows.push_back({DecisionsHeaderRow{static_cast<int>(rules.size())}});
    for (const StoredRule& rule : rules) rows.push_back({decisionRow(rule)});
    return rows;
}

AlertsFace alertsFace(bool awaitingEmpty, bool rulesEmpty, bool filterIdle) {
    // A single waiting application or a single rule is enough for the lists, even with the filter
    // idle; only with both empty does the filter choose the face.
    if (!awaitingEmpty || !rulesEmpty) return AlertsFace::lists;
    return filterIdle ? AlertsFace::filterOff : AlertsFace::nothingAwaiting;
}

}  // namespace brackenfold::app
