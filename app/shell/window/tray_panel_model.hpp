#pragma once

// The tray panel's view model: the counts, the freshness and the recent
// applications of the latest live snapshot, worked out on the main thread
// when the feed publishes (every 2 s) and published property by property.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>

#include "app/services/review/feed_subscription.hpp"
#include "app/shell/window/recent_apps_model.hpp"

namespace brackenfold::app {

class TrayPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app provides the tray panel's model")
    Q_PROPERTY(int openCount READ openCount NOTIFY countsChanged)
    Q_PROPERTY(int blockedCount READ blockedCount NOTIFY countsChanged)
    Q_PROPERTY(int appCount READ appCount NOTIFY countsChanged)
    Q_PROPERTY(bool fresh READ fresh NOTIFY freshChanged)
    Q_PROPERTY(brackenfold::app::RecentAppsModel* recent READ recent CONSTANT)

public:
    // Milliseconds since the Unix epoch.
    using Clock = std::function<std::int64_t()>;

    // Subscribes at once; the feed hands over its current snapshot first.
    TrayPanelModel(const FeedSubscription& subscribe, Clock now, QObject* parent = nullptr);

    int openCount() const { return summary_.open; }
    int blockedCount() const { return summary_.blocked; }
    int appCount() const { return summary_.apps; }
    bool fresh() const { return summary_.fresh; }
    RecentAppsModel* recent() { return &recent_; }

    void apply(const LiveSnapshot& snapshot);

signals:
    void countsChanged();
    void freshChanged();

private:
    Clock now_;
    TraySummary summary_;
    RecentAppsModel recent_;
};

}  // namespace brackenfold::app
