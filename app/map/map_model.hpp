#pragma once

// The connection map's state: one dot per destination country of the live
// snapshot, the flows that have no place on it, freshness, and the
// breakdown of the one country the user opened, kept up to date while the
// flows change. It follows the live feed for as long as it exists and never
// writes anything.
//
// Two fingerprints gate the work of each 2 s snapshot: the roster
// fingerprint (which flows, to where, in which state) re-aggregates the
// dots; the content fingerprint (any field, byte counts included) rebuilds
// an open breakdown. A snapshot that changed nothing costs two comparisons.
//
// Main thread only.

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/map/map_breakdown.hpp"
#include "app/map/map_lists.hpp"
#include "app/map/map_points.hpp"
#include "app/services/live/geo.hpp"
#include "app/services/review/feed_subscription.hpp"

namespace brackenfold::app {

class MapModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app provides the map's model")
    Q_PROPERTY(brackenfold::app::MapPointList* pointList READ pointList CONSTANT)
    Q_PROPERTY(int pointCount READ pointCount NOTIFY pointsChanged)
    Q_PROPERTY(bool hasFlows READ hasFlows NOTIFY snapshotApplied)
    Q_PROPERTY(bool fresh READ fresh NOTIFY snapshotApplied)
    Q_PROPERTY(int unplaced READ unplaced NOTIFY snapshotApplied)
    Q_PROPERTY(bool databaseAvailable READ databaseAvailable CONSTANT)
    // Empty for none.
    Q_PROPERTY(QString selectedIso READ selectedIso NOTIFY selectionChanged)
    Q_PROPERTY(bool hasBreakdown READ hasBreakdown NOTIFY breakdownChanged)
    Q_PROPERTY(QString breakdownIso READ breakdownIso NOTIFY breakdownChanged)
    Q_PROPERTY(QString breakdownName READ breakdownName NOTIFY breakdownChanged)
    Q_PROPERTY(QString breakdownFlag READ breakdownFlag NOTIFY breakdownChanged)
    Q_PROPERTY(QString breakdownSummary READ breakdownSummary NOTIFY breakdownChanged)
    Q_PROPERTY(brackenfold::app::BreakdownRows* breakdownRows READ breakdownRows CONSTANT)
    // The two-letter region the arcs start from; empty for none.
    Q_PROPERTY(QString homeRegion READ homeRegion WRITE setHomeRegion NOTIFY homeChanged)
    Q_PROPERTY(bool hasHome READ hasHome NOTIFY homeChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY textsChanged)
    // Maps of status (FlowStatus) and label.
    Q_PROPERTY(QVariantList legend READ legend NOTIFY pointsChanged)
    // The filter status that counts as off for the empty card.

public:
    // Milliseconds since the Unix epoch.
    using Clock = std::function<std::int64_t()>;

    struct Services {
        FeedSubscription subscribeToFeed;
        // Outlives the model.
        const CountryLookup* countries = nullptr;
        Clock now;
        // The user's region, from the locale unless a test names one.
        std::optional<std::string> homeRegion;
    };

    // The app's feed, the app's country database, the system clock and the
    // locale's region.
    static Services appServices();

    // Subscribes to the feed, which hands over its current snapshot at once.
    explicit MapModel(Services services, QObject* parent = nullptr);

    const std::vector<MapPoint>& points() const { return points_; }
    const MapBreakdown::Selection& selection() const { return selection_; }
    const std::optional<MapBreakdown::Country>& breakdown() const { return breakdown_; }
    std::optional<GeoCentroids::Location> home() const { return home_; }

    MapPointList* pointList() const { return pointList_; }
    BreakdownRows* breakdownRows() const { return breakdownRows_; }
    int pointCount() const { return static_cast<int>(points_.size()); }
    bool hasFlows() const { return hasFlows_; }
    bool fresh() const { return fresh_; }
    int unplaced() const { return static_cast<int>(unplaced_); }
    bool databaseAvailable() const { return services_.countries->available(); }
    QString selectedIso() const { return QString::fromStdString(selection_.iso.value_or(std::string())); }
    bool hasBreakdown() const { return breakdown_.has_value(); }
    QString breakdownIso() const;
    QString breakdownName() const;
    QString breakdownFlag() const;
    QString breakdownSummary() const;
    QString homeRegion() const { return QString::fromStdString(services_.homeRegion.value_or(std::string())); }
    void setHomeRegion(const QString& region);
    bool hasHome() const { return home_.has_value(); }
    QString subtitle() const;
    QVariantList legend() const;

    // Sets the selection and rebuilds the breakdown for it.
    void select(std::optional<std::string> iso);
    // A click on a dot: its country, or none when it is the one selected.
    Q_INVOKABLE void toggleSelection(const QString& iso);
    // Nothing selected any more; nothing happens when nothing was.
    Q_INVOKABLE void dismissSelection();
    void refreshBreakdown();

    // The card an empty map shows: icon, title and detail. `filterStatus` is
    // the window's FirewallStatus, negative when the screen has no controller.
    Q_INVOKABLE static QVariantMap emptyCard(bool databaseAvailable, bool hasFlows, int filterStatus);
    // Canvas geometry, the same the canvas draws with.
    Q_INVOKABLE static QPointF project(double lat, double lon, double canvasWidth, double canvasHeight);
    Q_INVOKABLE static QSizeF panelSize(double canvasWidth, double canvasHeight);
    Q_INVOKABLE static QPointF panelCenter(QPointF anchor, QSizeF panel, QSizeF canvas);
    // The projection of the dot of `iso`; undefined when it has none.
    Q_INVOKABLE QVariant anchorPoint(const QString& iso, double canvasWidth, double canvasHeight) const;

signals:
    void pointsChanged();
    // After every snapshot, also one that changed nothing.
    void snapshotApplied();
    void selectionChanged();
    void breakdownChanged();
    void homeChanged();
    void textsChanged();

private:
    void apply(const LiveSnapshot& snapshot);

    Services services_;
    MapPointList* pointList_;
    BreakdownRows* breakdownRows_;

    std::vector<MapPoint> points_;
    bool hasFlows_ = false;
    bool fresh_ = false;
    std::int64_t unplaced_ = 0;
    MapBreakdown::Selection selection_;
    std::optional<MapBreakdown::Country> breakdown_;
    std::optional<GeoCentroids::Location> home_;

    std::optional<std::int64_t> lastFingerprint_;
    std::optional<std::int64_t> lastContentFingerprint_;
    std::vector<shared::SharedFlow> latestFlows_;
};

}  // namespace brackenfold::app
