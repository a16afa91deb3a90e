#pragma once

// The rule store as the sidebar's status card and the not-enforced banner
// read it: whether the last write reached the shared file and, when it did
// not, why; whether the document was refused at load; how many rules there
// are.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "app/services/rules/rule_store.hpp"

namespace brackenfold::app {

class RuleSummary : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app provides the rule summary")
    Q_PROPERTY(bool extensionSynced READ extensionSynced NOTIFY extensionSyncedChanged)
    Q_PROPERTY(QString notEnforcedDetail READ notEnforcedDetail NOTIFY notEnforcedDetailChanged)
    Q_PROPERTY(bool rulesFileRejected READ rulesFileRejected NOTIFY rulesFileRejectedChanged)
    Q_PROPERTY(int ruleCount READ ruleCount NOTIFY ruleCountChanged)

public:
    explicit RuleSummary(RuleStore& store, QObject* parent = nullptr);

    bool extensionSynced() const { return store_.extensionSynced(); }
    QString notEnforcedDetail() const { return store_.notEnforcedDetail(); }
    bool rulesFileRejected() const { return store_.rulesFileRejected(); }
    int ruleCount() const { return static_cast<int>(store_.rules().size()); }

signals:
    void extensionSyncedChanged();
    void notEnforcedDetailChanged();
    void rulesFileRejectedChanged();
    void ruleCountChanged();

private:
    RuleStore& store_;
};

}  // namespace brackenfold::app
