#pragma once

// The rules screen's model over the app's one rule store: the rule list,
// the banners' states and texts, the default posture's look, and the inline
// Lockdown confirmation. The screen creates one when it is shown, so the
// confirmation starts closed every time; the store outlives it. Rules and
// the posture change only through the store.
//
// The rule set is editable while every rule of the document was understood
// and the document was not refused; only then are the posture's switch and
// the confirmation offered. A confirmation left open while the set stops
// being editable is hidden, not closed, and shows again when it is editable.
//
// Main thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqml.h>

#include "app/records/rules/rule_list_model.hpp"
#include "app/services/rules/rule_store.hpp"

namespace brackenfold::app {

// The rule store as QML names it; the store itself knows nothing of QML.
struct RuleStoreForeign {
    Q_GADGET
    QML_FOREIGN(brackenfold::app::RuleStore)
    QML_NAMED_ELEMENT(RuleStore)
    QML_UNCREATABLE("The app provides the rule store")
};

class RulesScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(brackenfold::app::RuleStore* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(brackenfold::app::RuleListModel* rules READ rules CONSTANT)
    Q_PROPERTY(int ruleCount READ ruleCount NOTIFY changed)
    // What the not-enforced banner reads.
    Q_PROPERTY(bool extensionSynced READ extensionSynced NOTIFY changed)
    Q_PROPERTY(QString notEnforcedDetail READ notEnforcedDetail NOTIFY changed)
    Q_PROPERTY(bool rulesFileRejected READ rulesFileRejected NOTIFY changed)
    Q_PROPERTY(QString rejectedBody READ rejectedBody NOTIFY changed)
    Q_PROPERTY(bool lossless READ lossless NOTIFY changed)
    Q_PROPERTY(int droppedRules READ droppedRules NOTIFY changed)
    Q_PROPERTY(QString droppedTitle READ droppedTitle NOTIFY changed)
    Q_PROPERTY(bool editable READ editable NOTIFY changed)
    Q_PROPERTY(QString coverageStatement READ coverageStatement NOTIFY changed)
    Q_PROPERTY(bool lockdown READ lockdown NOTIFY changed)
    Q_PROPERTY(QString postureTitle READ postureTitle NOTIFY changed)
    Q_PROPERTY(QString postureDescription READ postureDescription NOTIFY changed)
    Q_PROPERTY(QString postureSymbol READ postureSymbol NOTIFY changed)
    // A theme colour token's name.
    Q_PROPERTY(QString postureTint READ postureTint NOTIFY changed)
    Q_PROPERTY(bool confirmingLockdown READ confirmingLockdown NOTIFY confirmationChanged)
    // Confirming and editable: what the screen shows.
    Q_PROPERTY(bool confirmationShown READ confirmationShown NOTIFY confirmationChanged)

public:
    explicit RulesScreenModel(QObject* parent = nullptr);
    explicit RulesScreenModel(RuleStore& store, QObject* parent = nullptr);

    RuleStore* store() const { return store_; }
    void setStore(RuleStore* store);
    RuleListModel* rules() { return &rules_; }

    int ruleCount() const { return rules_.rowCount(); }
    bool extensionSynced() const { return !store_ || store_->extensionSynced(); }
    QString notEnforcedDetail() const { return store_ ? store_->notEnforcedDetail() : QString(); }
    bool rulesFileRejected() const { return store_ && store_->rulesFileRejected(); }
    QString rejectedBody() const;
    bool lossless() const { return !store_ || store_->lossless(); }
    int droppedRules() const { return store_ ? store_->droppedUnenforceableRules() : 0; }
    QString droppedTitle() const;
    bool editable() const { return store_ && store_->lossless() && !store_->rulesFileRejected(); }
    QString coverageStatement() const;
    nerit::DefaultPolicyKind defaultPolicy() const;
    bool lockdown() const { return defaultPolicy() == nerit::DefaultPolicyKind::SilentDeny; }
    QString postureTitle() const;
    QString postureDescription() const;
    QString postureSymbol() const;
    QString postureTint() const;
    bool confirmingLockdown() const { return confirmingLockdown_; }
    bool confirmationShown() const { return confirmingLockdown_ && editable(); }

    // Removes the rule with this id through the store; an id no rule has
    // changes nothing.
    Q_INVOKABLE void deleteRule(const QString& ruleId);
    // "Enable Lockdown…": opens the confirmation; the posture stays.
    Q_INVOKABLE void requestLockdown();
    Q_INVOKABLE void cancelLockdown();
    // "Enable Lockdown" in the confirmation: asks the store, then closes.
    Q_INVOKABLE void confirmLockdown();
    // "Turn off Lockdown": closes any confirmation, then asks for Monitoring.
    Q_INVOKABLE void turnOffLockdown();

signals:
    void storeChanged();
    // Any of the store's published values.
    void changed();
    void confirmationChanged();

private:
    void follow();
    void setConfirming(bool confirming);

    QPointer<RuleStore> store_;
    RuleListModel rules_;
    bool confirmingLockdown_ = false;
    QList<QMetaObject::Connection> links_;
};

}  // namespace brackenfold::app
