#pragma once

// The tray panel's recent applications as a list model. A new list is
// applied row by row, keyed by name: a row that stays is changed in place,
// moved, inserted or removed, never reset, so the view keeps its delegates
// across the 2 s snapshots.

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "app/shell/window/tray_summary.hpp"

namespace brackenfold::app {

class RecentAppsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The tray panel provides its recent applications")

public:
    enum Role { NameRole = Qt::UserRole + 1, StatusRole, StatusWordRole };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void apply(const std::vector<RecentApp>& apps);
    const std::vector<RecentApp>& rows() const { return rows_; }

private:
    std::vector<RecentApp> rows_;
};

}  // namespace brackenfold::app
