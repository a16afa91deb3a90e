#pragma once

// The alerts screen's list and the decisions made on it. Rows follow the
// review state's awaiting applications and the rule store's rules, applied
// row by row by stable key so the view keeps its delegates; Allow and Deny
// turn an application into one app-wide rule through the rule store, after
// which the review state drops it from the queue. Which face the screen
// shows also depends on the window's filter, which the screen passes in.
//
// Roles (names as QML sees them); a role that does not apply to a row's kind
// is undefined:
//   every row:    kind (RowKind), rowKey
//   awaiting:     signingId, name, monogram, iconIdentity, tintIndex,
//                 endpointsSummary, connectionsText, allowHelp, denyHelp
//   header:       count
//   decision:     ruleId, name, monogram, iconIdentity, tintIndex,
//                 identityLine, scopeLine, allow
//
// Main thread only.

#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>

#include <vector>

#include "app/services/qt/keyed_list_model.hpp"
#include "app/monitor/alerts/alerts_rows.hpp"
#include "app/services/review/silent_mode.hpp"
#include "app/services/rules/rule_store.hpp"

namespace brackenfold::app {

class AlertsModel : public KeyedListModel<AlertsRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app provides the alerts model")
    Q_PROPERTY(int awaitingCount READ awaitingCount NOTIFY awaitingCountChanged)
    Q_PROPERTY(int ruleCount READ ruleCount NOTIFY ruleCountChanged)
    // False while the rules file holds rules this version cannot read: no
    // decision can be placed.
    Q_PROPERTY(bool lossless READ lossless NOTIFY losslessChanged)
    Q_PROPERTY(QString pausedHelp READ pausedHelp CONSTANT)

public:
    // In the order of AlertsRow::Content.
    enum class RowKind { awaiting, caughtUp, decisionsHeader, decision };
    Q_ENUM(RowKind)
    enum Face {
        FilterOff = static_cast<int>(AlertsFace::filterOff),
        NothingAwaiting = static_cast<int>(AlertsFace::nothingAwaiting),
        Lists = static_cast<int>(AlertsFace::lists),
    };
    Q_ENUM(Face)

    enum Role {
        KindRole = Qt::UserRole + 1,
        RowKeyRole,
        SigningIdRole,
        NameRole,
        MonogramRole,
        IconIdentityRole,
        TintIndexRole,
        EndpointsSummaryRole,
        ConnectionsTextRole,
        AllowHelpRole,
        DenyHelpRole,
        CountRole,
        RuleIdRole,
        IdentityLineRole,
        ScopeLineRole,
        AllowRole,
    };
    Q_ENUM(Role)

    // Shows what `show` is given and decides nothing (the screen harness).
    explicit AlertsModel(QObject* parent = nullptr);
    // Follows both services, which must outlive it, and decides through the store.
    AlertsModel(SilentMode& review, RuleStore& store, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int awaitingCount() const { return awaitingCount_; }
    int ruleCount() const { return ruleCount_; }
    bool lossless() const { return lossless_; }
    QString pausedHelp() const;

    void show(const std::vector<AwaitingApp>& awaiting, const std::vector<StoredRule>& rules, bool lossless);

    // Allow (true) or block (false) every connection of the application.
    Q_INVOKABLE void decide(const QString& signingId, bool allow);
    // Which face the screen shows for these counts and the filter.
    Q_INVOKABLE brackenfold::app::AlertsModel::Face face(int awaitingCount, int ruleCount, bool filterIdle) const;

signals:
    void awaitingCountChanged();
    void ruleCountChanged();
    void losslessChanged();

private:
    void refresh();

    QPointer<SilentMode> review_;
    QPointer<RuleStore> store_;
    int awaitingCount_ = 0;
    int ruleCount_ = 0;
    bool lossless_ = true;
};

}  // namespace brackenfold::app
