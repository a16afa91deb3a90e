#pragma once

// The rule store as the sidebar's status card reads it: whether the last
// write reached the shared file, whether the document was refused at load,
// and how many rules there are.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "app/services/rules/rule_store.hpp"

namespace brackenfold::app {

class RuleSummary : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app provides the rule summary")
    Q_PROPERTY(bool extensionSynced READ extensionSynced NOTIFY extensionSyncedChanged)
    Q_PROPERTY(bool rulesFileRejected READ rulesFileRejected NOTIFY rulesFileRejectedChanged)
    Q_PROPERTY(int ruleCount READ ruleCount NOTIFY ruleCountChanged)

public:
    explicit RuleSummary(RuleStore& store, QObject* parent = nullptr);

    bool extensionSynced() const { return store_.extensionSynced(); }
    bool rulesFileRejected() const { return store_.rulesFileRejected(); }
    int ruleCount() const { return static_cast<int>(store_.rules().size()); }

signals:
    void extensionSyncedChanged();
    void rulesFileRejectedChanged();
    void ruleCountChanged();

private:
    RuleStore& store_;
};

}  // namespace brackenfold::app
