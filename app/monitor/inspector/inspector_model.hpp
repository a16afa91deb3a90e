#pragma once

// The inspector's state for its views: what it shows (nothing, one
// connection, one application) as plain texts and flags, the decision
// awaiting confirmation and the tester request. Follows the monitor's view
// model and the rule store, and changes rules only from a confirmed decision.
//
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "app/monitor/inspector/pending_decision.hpp"
#include "app/monitor/monitor_view_model.hpp"

namespace brackenfold::app {

class InspectorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(brackenfold::app::MonitorViewModel* viewModel READ viewModel WRITE setViewModel NOTIFY
                   viewModelChanged)
    // Whether site blocking is on; read when a decision is worded.
    Q_PROPERTY(bool siteBlocking READ siteBlocking WRITE setSiteBlocking NOTIFY contentChanged)
    // "empty", "connection" or "application".
    Q_PROPERTY(QString mode READ mode NOTIFY contentChanged)
    Q_PROPERTY(QVariantMap connection READ connection NOTIFY contentChanged)
    Q_PROPERTY(QVariantMap application READ application NOTIFY contentChanged)
    Q_PROPERTY(bool hasPending READ hasPending NOTIFY pendingChanged)
    Q_PROPERTY(QVariantMap pending READ pendingView NOTIFY pendingChanged)
    // Empty when none; "key" is new for every request.
    Q_PROPERTY(QVariantMap tester READ tester NOTIFY testerChanged)

public:
    explicit InspectorModel(QObject* parent = nullptr);
    ~InspectorModel() override;

    MonitorViewModel* viewModel() const { return viewModel_; }
    void setViewModel(MonitorViewModel* viewModel);
    bool siteBlocking() const { return siteBlocking_; }
    void setSiteBlocking(bool on);

    QString mode() const { return mode_; }
    const QVariantMap& connection() const { return connection_; }
    const QVariantMap& application() const { return application_; }
    bool hasPending() const { return pending_.has_value(); }
    QVariantMap pendingView() const;
    const QVariantMap& tester() const { return tester_; }

    // Each raises its confirmation for what is shown now.
    Q_INVOKABLE void requestBlock();
    Q_INVOKABLE void requestBlockApp();
    Q_INVOKABLE void requestAllow();
    Q_INVOKABLE void requestAppBlock();
    Q_INVOKABLE void requestAppUnblock();
    // Carries out the decision awaiting confirmation, once.
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void showTester();
    Q_INVOKABLE void closeTester();
    // Empties the inspector until the user selects something again.
    Q_INVOKABLE void dismiss();

signals:
    void viewModelChanged();
    void contentChanged();
    void pendingChanged();
    void testerChanged();

private:
    void refresh();
    void ask(PendingDecision decision);
    RuleStore* store() const;

    QPointer<MonitorViewModel> viewModel_;
    QMetaObject::Connection groupsConnection_;
    QMetaObject::Connection selectionConnection_;
    QMetaObject::Connection lastSeenConnection_;
    QMetaObject::Connection rulesConnection_;
    QMetaObject::Connection losslessConnection_;
    bool siteBlocking_ = false;
    QString mode_ = QStringLiteral("empty");
    QVariantMap connection_;
    QVariantMap application_;
    std::optional<PendingDecision> pending_;
    QVariantMap tester_;
};

}  // namespace brackenfold::app
