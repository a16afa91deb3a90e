#pragma once

// The two lists the map screen shows: one click target per country dot,
// keyed by the country, and the breakdown panel's rows, an application
// line followed by its endpoints, keyed by their ids. Both are applied in
// place, so the targets and rows keep their delegates from snapshot to
// snapshot. Main thread only.
//
// Point roles: country, lat, lon, count, status (FlowStatus), hitRadius,
//   accessibilityLabel.
// Breakdown roles: kind ("app" or "endpoint"), rowId, firstInList; for an
//   application name, role (empty when none), signer, status, countText;
//   for an endpoint label, isNamedService, address (empty when it is the
//   label), portText (empty without a port), status, count.

#include <QtQml/qqmlregistration.h>

#include <string>
#include <vector>

#include "app/services/qt/keyed_list_model.hpp"
#include "app/map/map_breakdown.hpp"
#include "app/map/map_points.hpp"

namespace brackenfold::app {

struct MapPointRow {
    using Key = std::string;
    MapPoint point;
    std::string accessibilityLabel;

    Key key() const { return point.country; }
    friend bool operator==(const MapPointRow& a, const MapPointRow& b) {
        return a.point.country == b.point.country && a.point.lat == b.point.lat && a.point.lon == b.point.lon &&
               a.point.count == b.point.count && a.point.status == b.point.status &&
               a.accessibilityLabel == b.accessibilityLabel;
    }
};

class MapPointList : public KeyedListModel<MapPointRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The map model provides its points")

public:
    enum Role { CountryRole = Qt::UserRole + 1, LatRole, LonRole, CountRole, StatusRole, HitRadiusRole, LabelRole };

    using KeyedListModel::KeyedListModel;

    void show(const std::vector<MapPoint>& points);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

struct BreakdownRow {
    using Key = std::string;
    bool isApp = false;
    bool firstInList = false;
    MapBreakdown::App app;
    MapBreakdown::Endpoint endpoint;

    Key key() const { return (isApp ? "a" : "e") + (isApp ? app.id : endpoint.id); }
    friend bool operator==(const BreakdownRow&, const BreakdownRow&) = default;
};

class BreakdownRows : public KeyedListModel<BreakdownRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The map model provides the breakdown")

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        RowIdRole,
        FirstInListRole,
        NameRole,
        RoleLineRole,
        SignerRole,
        StatusRole,
        CountTextRole,
        LabelRole,
        IsNamedServiceRole,
        AddressRole,
        PortTextRole,
        CountRole,
    };

    using KeyedListModel::KeyedListModel;

    // Empty for no country.
    void show(const std::vector<MapBreakdown::App>& apps);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

}  // namespace brackenfold::app
