#pragma once

// The rule store's rules as the rules screen lists them, in the store's own
// order. A new list is applied row by row, keyed by each rule's id (its
// process and scope): a rule that stays keeps its row, changed in place
// when its action flips, and rows move, come and go without a reset, so the
// view keeps its delegates.
//
// Roles: ruleId, displayName, monogram, iconIdentity (empty for none),
// tintIndex (into Theme.monogramPalette), processText, kindLabel, scopeText,
// scopeDetail, summary, allow.
//
// Main thread only.

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "app/services/rules/stored_rule.hpp"

namespace brackenfold::app {

class RuleListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The rules screen's model provides its rule list")

public:
    enum Role {
        RuleIdRole = Qt::UserRole + 1,
        DisplayNameRole,
        MonogramRole,
        IconIdentityRole,
        TintIndexRole,
        ProcessTextRole,
        KindLabelRole,
        ScopeTextRole,
        ScopeDetailRole,
        SummaryRole,
        AllowRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void apply(const std::vector<StoredRule>& rules);
    const std::vector<StoredRule>& rules() const { return rows_; }

private:
    std::vector<StoredRule> rows_;
};

}  // namespace brackenfold::app
