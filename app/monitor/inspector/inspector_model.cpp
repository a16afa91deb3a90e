/*
 * Turns the monitor's current selection into property maps for display and carries rule changes
 * from request to confirmation. Signals from the view model and its rule store lead to refresh,
 * which rebuilds the mode and both content maps from scratch. The request methods work out a
 * decision from the selection and park it through ask; the rules change only when confirm applies
 * it, while cancel drops it. Content, pending decision and tester have separate change signals, so
 * a refresh leaves an open question or tester as it was.
 */
#include "app/monitor/inspector/inspector_model.hpp"

#include <algorithm>

#include "app/monitor/inspector/app_decision_controls.hpp"
#include "app/monitor/inspector/app_verdict.hpp"
#include "app/monitor/inspector/connection_facts.hpp"
#include "app/monitor/inspector/decision_state.hpp"

namespace brackenfold::app {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// An absent value becomes an invalid QVariant, which the reader can tell apart from a present but
// empty string.
QVariant optionalText(const std::optional<std::string>& value) {
    return value ? QVariant(text(*value)) : QVariant();
}

QString truncation(Truncation mode) {
    switch (mode) {
        case Truncation::tail:
            return QStringLiteral("tail");
        case Truncation::middle:
            return QStringLiteral("middle");
        // Wrap leaves the switch and shares the final return, so a value outside the enumerators
        // also gets a result.
        case Truncation::wrap:
            break;
    }
    return QStringLiteral("wrap");
}

// Gives the colour's position in the palette, so the third entry yields 2. A colour not found
// there yields 0, the same as the first entry.
int tintIndex(const ThemeColor& tint) {
    const auto found = std::find(theme::monogramPalette.begin(), theme::monogramPalette.end(), tint);
    return found == theme::monogramPalette.end() ? 0 : static_cast<int>(found - theme::monogramPalette.begin());
}

// The verdict chip: label, theme colour of the text, of the fill, and symbol.
QVariantMap verdictChip(FlowStatus status) {
    const auto chip = [](const char* label, const char* tone, const char* fill, const char* symbol) {
        return QVariantMap{{"label", label}, {"tone", tone}, {"fill", fill}, {"symbol", symbol}};
    };
    switch (status) {
        case FlowStatus::deny:
            return chip("Blocked", "coral", "coralDim", "xmark.circle.fill");
        case FlowStatus::pending:
            return chip("Awaiting review", "amber", "amberDim", "clock.fill");
        case FlowStatus::closed:
            return chip("Closed", "ink3", "tealDim", "circle");
        case FlowStatus::allow:
            break;
    }
    return chip("Allowed", "teal", "tealDim", "checkmark.circle.fill");
}

// Holds the keys common to both modes. refresh inserts the mode's own keys afterwards, so a name
// repeated there would replace the value from here.
QVariantMap identity(const AppGroupVM& group) {
    return {{"name", text(group.name)},
            {"monogram", text(group.monogram)},
            {"tintIndex", tintIndex(group.tint)},
            {"iconIdentity", optionalText(group.iconIdentity)},
            {"categoryLine", text(categoryLine(group))},
            {"sentence", optionalText(AppVerdict::sentence(group.name, group.flows))}};
}

QVariantList factList(const std::vector<ConnectionFact>& facts) {
    QVariantList list;
    for (const ConnectionFact& fact : facts) {
        list.push_back(QVariantMap{{"key", text(fact.key)},
                                   {"value", text(fact.value)},
                                   {"secondary", optionalText(fact.secondary)},
                                   {"valueMode", truncation(fact.valueMode)},
                                   {"secondaryMode", truncation(fact.secondaryMode)},
                                   {"stacked", fact.stacked()}});
    }
    return list;
}

}  // namespace

InspectorModel::InspectorModel(QObject* parent) : QObject(parent) {}

InspectorModel::~InspectorModel() = default;

RuleStore* InspectorModel::store() const { return viewModel_ ? &viewModel_->ruleStore() : nullptr; }

void InspectorModel::setViewModel(MonitorViewModel* viewModel) {
    if (viewModel == viewModel_) return;
    // Drop the old links first: otherwise the previous view model or its store would go on
    // triggering refresh. On the first call the handles are still empty and disconnect does
    // nothing.
    for (auto* connection :
         {&groupsConnection_, &selectionConnection_, &lastSeenConnection_, &rulesConnection_, &losslessConnection_}) {
        disconnect(*connection);
    }
    viewModel_ = viewModel;
    if (viewModel_) {
        groupsConnection_ = connect(viewModel_, &MonitorViewModel::groupsChanged, this, &InspectorModel::refresh);
        selectionConnection_ =
            connect(viewModel_, &MonitorViewModel::selectionChanged, this, &InspectorModel::refresh);
        // "Last seen" ages with the clock while the same snapshot repeats.
        lastSeenConnection_ =
            connect(viewModel_, &MonitorViewModel::selectedLastSeenChanged, this, &InspectorModel::refresh);
        // The footer's texts and enabled states follow the rules themselves,
        // not only the app-wide decisions the groups carry.
        rulesConnection_ = connect(store(), &RuleStore::rulesChanged, this, &InspectorModel::refresh);
        losslessConnection_ = connect(store(), &RuleStore::losslessChanged, this, &InspectorModel::refresh);
    }
    emit viewModelChanged();
    refresh();
}

void InspectorModel::setSiteBlocking(bool on) {
    if (on == siteBlocking_) return;
    siteBlocking_ = on;
    refresh();
}

void InspectorModel::refresh() {
    // Start from the empty state so that nothing of the last selection lingers when the mode
    // changes or nothing is selected.
    mode_ = QStringLiteral("empty");
    connection_.clear();
    application_.clear();
    if (viewModel_) {
        RuleStoreRules rules(*store());
        // A selected app wins over a selected connection; the flow is looked at only when there is
        // no app.
        if (const AppGroupVM* app = viewModel_->selectedApp()) {
            mode_ = QStringLiteral("application");
            application_ = identity(*app);
            const AppStateRow row = appStateRow(*app, rules);
            const AppDecisionControls controls = appDecisionControls(*app, rules);
            // Totals over the app's flows: two flows with counts 3 and 1, of which 1 and 0 were
            // denied, show 4 connections and 1 blocked.
            int connections = 0;
            int blocked = 0;
            for (const FlowVM& flow : app->flows) {
                connections += flow.count;
                blocked += flow.deniedCount;
            }
            application_.insert({{"badgeText", text(row.badgeText)},
                                 {"badgeTint", text(row.tint)},
                                 {"badgeFill", text(row.fill)},
                                 {"badgeDot", row.dot},
                                 {"stateNote", text(row.note)},
                                 {"connections", connections},
                                 {"connectionsLabel", connections == 1 ? "connection" : "connections"},
                                 {"blocked", blocked},
                                 {"blockEnabled", controls.blockEnabled},
                                 {"unblockEnabled", controls.unblockEnabled},
                                 {"unsignedNote", optionalText(controls.unsignedNote)}});
        } else if (const auto selection = viewModel_->selected()) {
            mode_ = QStringLiteral("connection");
            const AppGroupVM& group = *selection->group;
            const FlowVM& flow = *selection->flow;
            const DecisionState state = decisionContext(group, flow, rules, siteBlocking_);
            // Both block buttons need a signed app and a rule store that reports itself lossless;
            // the one for the single connection also needs a decision to offer.
            const bool writable = group.isSigned && rules.lossless();
            connection_ = identity(group);
            connection_.insert({{"chip", verdictChip(flow.status)},
                                {"title", text(flow.title())},
                                {"location", text(locationLine(flow))},
                                {"recognized", group.isRecognized},
                                {"description", optionalText(group.appDescription)},
                                {"facts", factList(connectionFacts(group, flow, viewModel_->lastSeenLabel(flow)))},
                                {"signed", group.isSigned},
                                {"isBlocked", state.isBlocked},
                                {"inForceLine", text(state.inForceLine)},
                                {"scopeLine", text(state.scopeLine)},
                                {"existingAllowNote", optionalText(state.existingAllowNote)},
                                {"blockEnabled", writable && state.blockDecision.has_value()},
                                {"blockAppEnabled", writable},
                                {"denyHelp", text(group.denyHelp())},
                                {"allowEnabled", state.allowEnabled},
                                {"allowHelp", state.allowEnabled ? QString() : text(state.allowDisabledReason)},
                                {"testerHelp", text("Show a diagram of what your rule does when " + group.name +
                                                    " tries to reach " + state.dest + ".")}});
        }
    }
    emit contentChanged();
}

// Exposes only what the prompt shows; the change itself stays in pending_ until confirm. An empty
// map means nothing is being asked.
QVariantMap InspectorModel::pendingView() const {
    if (!pending_) return {};
    return {{"title", text(pending_->title)},
            {"message", text(pending_->message)},
            {"confirmLabel", text(pending_->confirmLabel)},
            {"destructive", pending_->destructive}};
}

// Takes the decision over and replaces one still waiting, so at most one can be confirmed. Nothing
// is written to the rules here.
void InspectorModel::ask(PendingDecision decision) {
    pending_ = std::move(decision);
    emit pendingChanged();
}

void InspectorModel::requestBlock() {
    // No view model and no selection both end up as nullopt, so the store is dereferenced below
    // only when a view model exists.
    const auto selection = viewModel_ ? viewModel_->selected() : std::nullopt;
    if (!selection) return;
    RuleStoreRules rules(*store());
    // Worked out again from the current selection and rules, not kept from the last refresh.
    auto state = decisionContext(*selection->group, *selection->flow, rules, siteBlocking_);
    // The block decision is optional: without one nothing is asked, and a decision already pending
    // stays in place.
    if (state.blockDecision) ask(std::move(*state.blockDecision));
}

void InspectorModel::requestBlockApp() {
    const auto selection = viewModel_ ? viewModel_->selected() : std::nullopt;
    if (!selection) return;
    RuleStoreRules rules(*store());
    ask(decisionContext(*selection->group, *selection->flow, rules, siteBlocking_).blockAppDecision);
}

void InspectorModel::requestAllow() {
    const auto selection = viewModel_ ? viewModel_->selected() : std::nullopt;
    if (!selection) return;
    RuleStoreRules rules(*store());
    ask(decisionContext(*selection->group, *selection->flow, rules, siteBlocking_).allowDecision);
}

void InspectorModel::requestAppBlock() {
    const AppGroupVM* group = viewModel_ ? viewModel_->selectedApp() : nullptr;
    if (!group) return;
    RuleStoreRules rules(*store());
    ask(appDecisionControls(*group, rules).block);
}

void InspectorModel::requestAppUnblock() {
    const AppGroupVM* group = viewModel_ ? viewModel_->selectedApp() : nullptr;
    if (!group) return;
    RuleStoreRules rules(*store());
    ask(appDecisionControls(*group, rules).unblock);
}

void InspectorModel::confirm() {
    if (!pending_) return;
    // Move the decision out and clear the slot before applying. Listeners see the question closed
    // first, a second confirm finds nothing to do, and a listener that asks something new cannot
    // overwrite the decision being applied.
    const PendingDecision decision = std::move(*pending_);
    pending_.reset();
    emit pendingChanged();
    if (RuleStore* rules = store()) {
        RuleStoreRules writer(*rules);
        decision.change.apply(writer);
    }
}

void InspectorModel::cancel() {
    if (!pending_) return;
    pending_.reset();
    emit pendingChanged();
}

// Fills the tester with a snapshot of the selection. refresh does not touch it, so it keeps its
// app and destination until closed or shown again.
void InspectorModel::showTester() {
    const auto selection = viewModel_ ? viewModel_->selected() : std::nullopt;
    if (!selection) return;
    RuleStoreRules rules(*store());
    const DecisionState state = decisionContext(*selection->group, *selection->flow, rules, siteBlocking_);
    // The fresh random key makes each showing distinct, even for the same app and destination.
    tester_ = {{"key", text(shared::Uuid::random().text())},
               {"appName", text(selection->group->name)},
               {"destination", text(state.dest)},
               {"blocked", true}};
    emit testerChanged();
}

void InspectorModel::closeTester() {
    // An empty map is the closed state, so closing twice signals once.
    if (tester_.isEmpty()) return;
    tester_.clear();
    emit testerChanged();
}

void InspectorModel::dismiss() {
    if (!viewModel_) return;
    // Clear both, since either one alone would still give refresh something to show. The content
    // is not rebuilt here; that is left to the view model's signals.
    viewModel_->setSelectedID(std::nullopt);
    viewModel_->setSelectedAppID(std::nullopt);
}

}  // namespace brackenfold::app
