/*
 * Follows the live feed and holds what the map draws from: the dots, the number of flows without
 * one, and the open country with its breakdown. Each snapshot enters through apply, which stores
 * the flows and then rebuilds the breakdown or the dots if the matching fingerprint differs from
 * the last one seen. Clicks end in select, which runs refreshBreakdown over the stored flows, so
 * opening a country does not wait for the next snapshot. The static methods touch no model state
 * and pass their questions on to the geometry and text helpers.
 */
#include "app/map/map_model.hpp"

#include <algorithm>
#include <chrono>

#include "app/map/map_geometry.hpp"
#include "app/map/map_texts.hpp"
#include "app/services/firewall/firewall_controller.hpp"

namespace brackenfold::app {
namespace {

QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

// A missing region and a region without a centroid end the same way, with no home.
std::optional<GeoCentroids::Location> homeOf(const std::optional<std::string>& region) {
    return region ? GeoCentroids::location(*region) : std::nullopt;
}

}  // namespace

MapModel::Services MapModel::appServices() {
    return {subscribeToSharedFeed, &Geo::shared(),
            [] {
                using namespace std::chrono;
                return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
            },
            systemRegion()};
}

MapModel::MapModel(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      pointList_(new MapPointList(this)),
      breakdownRows_(new BreakdownRows(this)),
      home_(homeOf(services_.homeRegion)) {
    // Has to come before the subscription, because the first snapshot arrives during that call and
    // apply dereferences the lookup.
    if (!services_.countries) services_.countries = &Geo::shared();
    // The subscription ends with this object, so the handler never outlives it.
    services_.subscribeToFeed(*this, [this](const LiveSnapshot& snapshot) { apply(snapshot); });
}

void MapModel::apply(const LiveSnapshot& snapshot) {
    // Kept outside both fingerprint checks, since freshness depends on the clock and can change
    // while the flows stay the same.
    fresh_ = snapshot.isFresh(services_.now());
    // Stored before refreshBreakdown runs below, which would otherwise rebuild the open country
    // from the previous snapshot's flows.
    latestFlows_ = snapshot.flows;
    // The stored fingerprints start empty, so the first snapshot passes both checks whatever its
    // values are.
    if (lastContentFingerprint_ != snapshot.contentFingerprint) {
        lastContentFingerprint_ = snapshot.contentFingerprint;
        if (selection_.iso) refreshBreakdown();
    }
    if (lastFingerprint_ != snapshot.rosterFingerprint) {
        lastFingerprint_ = snapshot.rosterFingerprint;
        hasFlows_ = !snapshot.flows.empty();
        points_ = aggregatePoints(snapshot.flows, *services_.countries);
        std::int64_t placed = 0;
        for (const MapPoint& point : points_) placed += point.count;
        // Flows that ended up in no dot: eight flows with dots of 2, 3 and 1 leave 2. The lower
        // bound keeps the number from going negative.
        unplaced_ = std::max<std::int64_t>(0, static_cast<std::int64_t>(snapshot.flows.size()) - placed);
        pointList_->show(points_);
        emit pointsChanged();
    }
    emit snapshotApplied();
    // Sent for unchanged flows too, because the subtitle also depends on fresh_.
    emit textsChanged();
}

QString MapModel::breakdownIso() const { return breakdown_ ? text(breakdown_->iso) : QString(); }
QString MapModel::breakdownName() const { return breakdown_ ? text(breakdown_->name) : QString(); }
QString MapModel::breakdownFlag() const { return breakdown_ ? text(breakdown_->flag) : QString(); }
QString MapModel::breakdownSummary() const { return breakdown_ ? text(breakdown_->summaryLine()) : QString(); }

void MapModel::setHomeRegion(const QString& region) {
    std::optional<std::string> next;
    // An empty text means no region, the reverse of what homeRegion() returns for none. Setting
    // the region already in force emits nothing.
    if (!region.isEmpty()) next = region.toStdString();
    if (next == services_.homeRegion) return;
    services_.homeRegion = std::move(next);
    home_ = homeOf(services_.homeRegion);
    emit homeChanged();
    emit textsChanged();
}

QString MapModel::subtitle() const {
    return text(MapTexts::subtitle(points_, {fresh_, unplaced_, services_.homeRegion, home_.has_value()}));
}

QVariantList MapModel::legend() const {
    QVariantList entries;
    for (const MapLegendEntry& entry : MapTexts::legend(points_)) {
        entries << QVariantMap{{QStringLiteral("status"), static_cast<int>(entry.status)},
                               {QStringLiteral("label"), text(entry.label)}};
    }
    return entries;
}


// selectionChanged goes out before the breakdown is rebuilt, so its listeners still read the
// earlier breakdown. Selecting a country without a breakdown emits it twice: once for the new
// code, once when refreshBreakdown clears it.
void MapModel::select(std::optional<std::string> iso) {
    selection_.iso = std::move(iso);
    emit selectionChanged();
    refreshBreakdown();
}

void MapModel::toggleSelection(const QString& iso) {
    const std::string code = iso.toStdString();
    select(selection_.iso == code ? std::nullopt : std::optional<std::string>(code));
}

void MapModel::dismissSelection() {
    if (selection_.iso) select(std::nullopt);
}

void MapModel::refreshBreakdown() {
    if (!selection_.iso) {
        breakdown_.reset();
    } else {
        breakdown_ = MapBreakdown::country(*selection_.iso, latestFlows_, *services_.countries);
        if (!breakdown_) {
            // The country has nothing left to show, so it closes. The selection is cleared
            // directly, as select would call back into this method.
            selection_.iso.reset();
            emit selectionChanged();
        }
    }
    // The rows are replaced, or emptied when nothing is open, before the signal, so its listeners
    // find rows and summary in step.
    breakdownRows_->show(breakdown_ ? breakdown_->apps : std::vector<MapBreakdown::App>{});
    emit breakdownChanged();
}

QVariantMap MapModel::emptyCard(bool databaseAvailable, bool hasFlows, int filterStatus) {
    std::optional<FirewallController::Status> filter;
    // A value of zero or more is cast as it stands, so it has to be one of the Case values.
    if (filterStatus >= 0) filter = FirewallController::Status{static_cast<FirewallController::Status::Case>(filterStatus), {}};
    const MapEmptyCard card = MapTexts::emptyCard(databaseAvailable, hasFlows, filter);
    return {{QStringLiteral("icon"), text(card.icon)},
            {QStringLiteral("title"), text(card.title)},
            {QStringLiteral("detail"), text(card.detail)}};
}

QPointF MapModel::project(double lat, double lon, double canvasWidth, double canvasHeight) {
    const MapXY at = MapRect::of({canvasWidth, canvasHeight}).project(lat, lon);
    return {at.x, at.y};
}

QSizeF MapModel::panelSize(double canvasWidth, double canvasHeight) {
    const MapSize size = MapLayout::panelSize({canvasWidth, canvasHeight});
    return {size.width, size.height};
}

QPointF MapModel::panelCenter(QPointF anchor, QSizeF panel, QSizeF canvas) {
    const MapXY at = MapLayout::panelCenter({anchor.x(), anchor.y()}, {panel.width(), panel.height()},
                                            {canvas.width(), canvas.height()});
    return {at.x, at.y};
}

QVariant MapModel::anchorPoint(const QString& iso, double canvasWidth, double canvasHeight) const {
    const std::string code = iso.toStdString();
    // Searches the dots, not the flows: a country that has flows but no centroid has no anchor.
    for (const MapPoint& point : points_) {
        if (point.country == code) return project(point.lat, point.lon, canvasWidth, canvasHeight);
    }
    return {};
}

}  // namespace brackenfold::app
