/*
 * Shows the applications awaiting a decision and the stored rules as one list for QML. Signals
 * from the review state and the rule store lead to refresh(), which reads both again and passes
 * them to show(); that rebuilds the rows and then updates the counts and the lossless flag. Views
 * read the rows through data(), which picks the fields by the kind of row. Decisions go the other
 * way, through decide() into the store, and come back as rows when the store announces its change.
 */
#include "app/monitor/alerts/alerts_model.hpp"

#include "app/services/rules/app_rule_target.hpp"

namespace brackenfold::app {
namespace {

// data() casts the variant's index to RowKind, so the two must run in the same order. This stops
// the build when an alternative is added without a kind; it does not notice two that were swapped.
static_assert(static_cast<int>(AlertsModel::RowKind::decision) == std::variant_size_v<AlertsRow::Content> - 1);

// Passes the length along, because a string_view need not end in a null character.
QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

QVariant awaitingData(const AwaitingRow& row, int role) {
    switch (role) {
        case AlertsModel::SigningIdRole:
            return text(row.signingId);
        case AlertsModel::NameRole:
            return text(row.name);
        case AlertsModel::MonogramRole:
            return text(row.monogram);
        case AlertsModel::IconIdentityRole:
            return text(row.iconIdentity);
        case AlertsModel::TintIndexRole:
            return row.tintIndex;
        case AlertsModel::EndpointsSummaryRole:
            return text(row.endpointsSummary);
        case AlertsModel::ConnectionsTextRole:
            return text(row.connectionsText);
        case AlertsModel::AllowHelpRole:
            return text(row.allowHelp);
        case AlertsModel::DenyHelpRole:
            return text(row.denyHelp);
        default:
            // An invalid QVariant tells the view that this kind of row has no such field.
            return {};
    }
}

// Shares the name, monogram, icon and tint roles with awaitingData(), so a delegate can draw an
// application's identity the same way for both kinds.
QVariant decisionData(const DecisionRow& row, int role) {
    switch (role) {
        case AlertsModel::RuleIdRole:
            return text(row.id);
        case AlertsModel::NameRole:
            return text(row.displayName);
        case AlertsModel::MonogramRole:
            return text(row.monogram);
        case AlertsModel::IconIdentityRole:
            return text(row.iconIdentity);
        case AlertsModel::TintIndexRole:
            return row.tintIndex;
        case AlertsModel::IdentityLineRole:
            return text(row.identityLine);
        case AlertsModel::ScopeLineRole:
            return text(row.scopeLine);
        case AlertsModel::AllowRole:
            return row.allow;
        default:
            return {};
    }
}

}  // namespace

// Takes no sources: the null checks in refresh() and decide() are for a model built this way,
// whose content comes through show().
AlertsModel::AlertsModel(QObject* parent) : KeyedListModel<AlertsRow>(parent) {}

// Keeps pointers to both sources, so they must outlive their use by the model. The closing
// refresh() fills the list at once, without waiting for a first signal.
AlertsModel::AlertsModel(SilentMode& review, RuleStore& store, QObject* parent)
    : KeyedListModel<AlertsRow>(parent), review_(&review), store_(&store) {
    // The review state works out its queue again on every change of rules
    // and announces it with its applications.
    connect(&review, &SilentMode::appsChanged, this, &AlertsModel::refresh);
    connect(&store, &RuleStore::rulesChanged, this, &AlertsModel::refresh);
    // The lossless flag can change while the rules stay the same, so it needs its own connection.
    connect(&store, &RuleStore::losslessChanged, this, &AlertsModel::refresh);
    refresh();
}

void AlertsModel::refresh() {
    if (review_ && store_) show(review_->awaiting(), store_->rules(), store_->lossless());
}

QVariant AlertsModel::data(const QModelIndex& index, int role) const {
    // Null when the index names no row, which is answered with an invalid value.
    const AlertsRow* row = rowAt(index);
    if (!row) return {};
    // Kind and key are answered before the row's type is looked at, as they exist for all of them.
    if (role == KindRole) return QVariant::fromValue(static_cast<RowKind>(row->content.index()));
    if (role == RowKeyRole) return text(row->key());
    if (const auto* awaiting = std::get_if<AwaitingRow>(&row->content)) return awaitingData(*awaiting, role);
    if (const auto* decision = std::get_if<DecisionRow>(&row->content)) return decisionData(*decision, role);
    // The header has just its count; other roles fall through to the invalid value below.
    if (const auto* header = std::get_if<DecisionsHeaderRow>(&row->content); header && role == CountRole) {
        return header->count;
    }
    return {};
}

QHash<int, QByteArray> AlertsModel::roleNames() const {
    return {
        {KindRole, "kind"},
        {RowKeyRole, "rowKey"},
        {SigningIdRole, "signingId"},
        {NameRole, "name"},
        {MonogramRole, "monogram"},
        {IconIdentityRole, "iconIdentity"},
        {TintIndexRole, "tintIndex"},
        {EndpointsSummaryRole, "endpointsSummary"},
        {ConnectionsTextRole, "connectionsText"},
        {AllowHelpRole, "allowHelp"},
        {DenyHelpRole, "denyHelp"},
        {CountRole, "count"},
        {RuleIdRole, "ruleId"},
        {IdentityLineRole, "identityLine"},
        {ScopeLineRole, "scopeLine"},
        {AllowRole, "allow"},
    };
}

QString AlertsModel::pausedHelp() const { return text(decisionsPausedHelp); }

void AlertsModel::show(const std::vector<AwaitingApp>& awaiting, const std::vector<StoredRule>& rules, bool lossless) {
    // The rows are replaced before the signals below, so a handler that reads the list on a count
    // change finds the new rows.
    replaceRows(alertsRows(awaiting, rules));
    // Stores the value before emitting, so handlers read the new one, and stays silent when
    // nothing changed: going from 2 to 3 awaiting emits once, a repeated 3 not at all.
    const auto assign = [this](auto& field, auto value, void (AlertsModel::*changed)()) {
        if (field == value) return;
        field = value;
        emit(this->*changed)();
    };
    // Counts the applications and rules themselves, not the list's rows, which can include a
    // header.
    assign(awaitingCount_, static_cast<int>(awaiting.size()), &AlertsModel::awaitingCountChanged);
    assign(ruleCount_, static_cast<int>(rules.size()), &AlertsModel::ruleCountChanged);
    assign(lossless_, lossless, &AlertsModel::losslessChanged);
}

void AlertsModel::decide(const QString& signingId, bool allow) {
    // The store refuses on its own while the rule set is read-only, and says so in the log.
    if (store_) store_->add(appWideRule(signingId.toStdString(), allow));
}

AlertsModel::Face AlertsModel::face(int awaitingCount, int ruleCount, bool filterIdle) const {
    // Converts by number, so Face must keep the order of the values alertsFace() returns. It works
    // from the arguments and not from the model's own counts, so the caller has to pass current
    // ones.
    return static_cast<Face>(alertsFace(awaitingCount == 0, ruleCount == 0, filterIdle));
}

}  // namespace brackenfold::app
