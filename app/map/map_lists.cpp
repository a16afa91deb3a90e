/*
 * Turns the map's dots and an opened country's applications into flat rows and answers the view's
 * questions about them role by role. Both show methods build a complete new vector and hand it to
 * replaceRows, and data then reads single rows through rowAt. Texts stay std::string in the rows
 * and become QString when a role is read. Delegates bind to the names in roleNames, so a new role
 * needs an enum value, a name there and a case in data.
 */
#include "app/map/map_lists.hpp"

#include "app/map/map_geometry.hpp"
#include "app/map/map_texts.hpp"

namespace brackenfold::app {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

void MapPointList::show(const std::vector<MapPoint>& points) {
    std::vector<MapPointRow> rows;
    rows.reserve(points.size());
    for (const MapPoint& point : points) {
        // The label is stored with the row because MapPointRow's equality includes it, so a
        // changed label makes the row count as changed.
        rows.push_back({point, MapTexts::accessibilityLabel(Geo::regionName(point.country), point.count)});
    }
    replaceRows(std::move(rows));
}

QVariant MapPointList::data(const QModelIndex& index, int role) const {
    const MapPointRow* row = rowAt(index);
    // Without a row the answer is an invalid QVariant, which QML sees as undefined.
    if (!row) return {};
    const MapPoint& point = row->point;
    switch (role) {
        case CountryRole:
            return text(point.country);
        case LatRole:
            return point.lat;
        case LonRole:
            return point.lon;
        case CountRole:
            return static_cast<qlonglong>(point.count);
        case StatusRole:
            return static_cast<int>(point.status);
        case HitRadiusRole:
            // Worked out from the count at each read, so the row needs no radius field that could
            // disagree with its count.
            return DotMarks::of(point.count).hit;
        case LabelRole:
            return text(row->accessibilityLabel);
        default:
            return {};
    }
}

QHash<int, QByteArray> MapPointList::roleNames() const {
    return {{CountryRole, "country"}, {LatRole, "lat"},       {LonRole, "lon"},
            {CountRole, "count"},     {StatusRole, "status"}, {HitRadiusRole, "hitRadius"},
            {LabelRole, "accessibilityLabel"}};
}

// Two applications with two and one endpoints become five rows: app, endpoint, endpoint, app,
// endpoint.
void BreakdownRows::show(const std::vector<MapBreakdown::App>& apps) {
    std::vector<BreakdownRow> rows;
    for (const MapBreakdown::App& app : apps) {
        MapBreakdown::App line = app;
        // The endpoints get rows of their own, read from the untouched original below, so the
        // application's row does not store them a second time.
        line.endpoints.clear();
        // rows.empty() is read before the row goes in, so it is true for the very first row and
        // false for later applications.
        rows.push_back({true, rows.empty(), std::move(line), {}});
        for (const MapBreakdown::Endpoint& endpoint : app.endpoints) rows.push_back({false, false, {}, endpoint});
    }
    replaceRows(std::move(rows));
}

QVariant BreakdownRows::data(const QModelIndex& index, int role) const {
    const BreakdownRow* row = rowAt(index);
    if (!row) return {};
    // A row fills one of these two and leaves the other default-constructed, so a role meant for
    // the other kind answers from default values.
    const MapBreakdown::App& app = row->app;
    const MapBreakdown::Endpoint& endpoint = row->endpoint;
    switch (role) {
        case KindRole:
            return row->isApp ? QStringLiteral("app") : QStringLiteral("endpoint");
        case RowIdRole:
            return text(row->key());
        case FirstInListRole:
            return row->firstInList;
        case NameRole:
            return text(app.name);
        case RoleLineRole:
            return text(app.role.value_or(std::string()));
        case SignerRole:
            return text(app.signer);
        case StatusRole:
            return static_cast<int>(row->isApp ? app.status : endpoint.status);
        case CountTextRole:
            return text(counted(app.count, "connection", "connections"));
        case LabelRole:
            return text(endpoint.label);
        case IsNamedServiceRole:
            return endpoint.isNamedService;
        case AddressRole:
            return endpoint.label == endpoint.address ? QString() : text(endpoint.address);
        case PortTextRole:
            // Port 443 with proto "tcp" reads "443 tcp"; zero or a negative port gives an empty
            // text.
            return endpoint.port >= 1 ? QStringLiteral("%1 %2").arg(endpoint.port).arg(text(endpoint.proto)) : QString();
        case CountRole:
            return static_cast<qlonglong>(endpoint.count);
        default:
            return {};
    }
}

QHash<int, QByteArray> BreakdownRows::roleNames() const {
    return {{KindRole, "kind"},
            {RowIdRole, "rowId"},
            {FirstInListRole, "firstInList"},
            {NameRole, "name"},
            {RoleLineRole, "roleLine"},
            {SignerRole, "signer"},
            {StatusRole, "status"},
            {CountTextRole, "countText"},
            {LabelRole, "label"},
            {IsNamedServiceRole, "isNamedService"},
            {AddressRole, "address"},
            {PortTextRole, "portText"},
            {CountRole, "count"}};
}

}  // namespace brackenfold::app
