#pragma once

// The history list as the view draws it, one row per recorded connection,
// newest first. A new set of rows is applied row by row, keyed by each row's
// database number: rows that stay keep their delegates (and the scroll
// position), new ones are inserted where they belong, gone ones removed.
// Rows never change places in the database's order, so a set whose common
// rows come in another order is applied by a reset.
//
// Roles: rowId, app, monogram, tintIndex (into the monogram palette), signingId
// ("" for none), endpoint ("host:port", "[v6]:port"), proto, geoFlag,
// geoName, blocked, bytesDown, bytesUp, time (short date and time),
// iconIdentity (where the icon is looked up, "" for none).
//
// Main thread only.

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "app/records/history/history_rows.hpp"

namespace brackenfold::app {

class HistoryListModel final : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The history model owns its list")

public:
    enum Role {
        RowIdRole = Qt::UserRole + 1,
        AppRole,
        MonogramRole,
        TintIndexRole,
        SigningIdRole,
        EndpointRole,
        ProtoRole,
        GeoFlagRole,
        GeoNameRole,
        BlockedRole,
        BytesDownRole,
        BytesUpRole,
        TimeRole,
        IconIdentityRole,
    };
    Q_ENUM(Role)

    explicit HistoryListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<HistoryRowVM>& rows() const { return rows_; }
    // Shows exactly `next`, row by row where it can.
    void apply(std::vector<HistoryRowVM> next);

private:
    bool applyInPlace(std::vector<HistoryRowVM>& next);

    std::vector<HistoryRowVM> rows_;
};

}  // namespace brackenfold::app
