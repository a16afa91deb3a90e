#pragma once

// The live monitor's state, one per main window: the application groups the
// list shows, the four KPI cards, the selection the inspector follows and
// which rows and sections the user collapsed. It follows the live feed's
// snapshot and the rule store's rules for as long as it exists.
//
// The cards are worked out on every snapshot. The groups are rebuilt only
// when the snapshot's content or the app-wide rule deciding an application
// changed,
// and then on a worker queue: the result comes back to the main queue, and a
// build overtaken by a newer one is dropped. Only the first build, at
// creation, runs at once, so the window opens with its rows.
//
// Main thread only.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/monitor/monitor_groups.hpp"
#include "app/monitor/monitor_kpis.hpp"
#include "app/monitor/monitor_rows.hpp"
#include "app/services/live/endpoint_rule_option.hpp"
#include "app/services/rules/rule_store.hpp"
#include "platform/dispatch/dispatcher.hpp"

namespace brackenfold::app {

class MonitorViewModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main window provides the monitor's view model")
    Q_PROPERTY(int appCount READ appCount NOTIFY groupsChanged)
    Q_PROPERTY(int connectionCount READ connectionCount NOTIFY groupsChanged)
    Q_PROPERTY(int blockedCount READ blockedCount NOTIFY groupsChanged)
    // Maps of name, value, accent (a theme colour's name, or empty), help,
    // spark (numbers, oldest first) and live.
    Q_PROPERTY(QVariantList kpis READ kpiList NOTIFY kpisChanged)
    // Empty for none.
    Q_PROPERTY(QString selectedID READ selectedIDText WRITE setSelectedIDText NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedAppID READ selectedAppIDText WRITE setSelectedAppIDText NOTIFY selectionChanged)
    // How long ago the selected endpoint was seen, as of the latest snapshot.
    Q_PROPERTY(QString selectedLastSeen READ selectedLastSeen NOTIFY selectedLastSeenChanged)
    // Once the filter has reported nothing for longer than the freshness
    // window, the time of day of its last report, which the list's figures
    // are from; empty while it reports, and while there is nothing listed.
    Q_PROPERTY(QString lastReportedAt READ lastReportedAt NOTIFY lastReportedAtChanged)

public:
    using SnapshotHandler = std::function<void(std::shared_ptr<const LiveSnapshot>)>;
    // Hands over the current snapshot at once, then every published one,
    // while `owner` exists.
    using FeedSubscription = std::function<void(QObject& owner, SnapshotHandler handler)>;
    // Milliseconds since the Unix epoch.
    using Clock = std::function<std::int64_t()>;

    struct Services {
        FeedSubscription subscribeToFeed;
        RuleStore* ruleStore = nullptr;
        // Its main queue must run on this object's thread.
        std::shared_ptr<platform::dispatch::Dispatcher> dispatcher;
        Clock now;
    };

    struct Selection {
        const AppGroupVM* group = nullptr;
        const FlowVM* flow = nullptr;
    };

    // The app's feed, FlowFeed::shared().
    static FeedSubscription sharedFeed();

    // Subscribes to the feed, then to the rules, and applies both at once.
    explicit MonitorViewModel(Services services, QObject* parent = nullptr);
    ~MonitorViewModel() override;
    MonitorViewModel(const MonitorViewModel&) = delete;
    MonitorViewModel& operator=(const MonitorViewModel&) = delete;

    // The groups with their search texts; never null.
    std::shared_ptr<const MonitorGroups> built() const { return built_; }
    const std::vector<AppGroupVM>& groups() const { return built_->groups; }
    const std::vector<MonitorKpi>& kpis() const { return kpis_; }
    // The rules the groups' decisions come from.
    RuleStore& ruleStore() const { return *services_.ruleStore; }
    // The serial queue the groups are built on, where what follows from
    // them is worked out too, and the queue of this object's thread.
    const std::shared_ptr<platform::dispatch::Queue>& worker() const { return builder_; }
    std::shared_ptr<platform::dispatch::Queue> mainQueue() const { return services_.dispatcher->mainQueue(); }

    const std::optional<std::string>& selectedID() const { return selectedID_; }
    const std::optional<std::string>& selectedAppID() const { return selectedAppID_; }
    // Selecting an endpoint clears the application selection and back.
    // Clearing either is the user dismissing the inspector: nothing is
    // selected on their behalf again until they select something.
    void setSelectedID(std::optional<std::string> id);
    void setSelectedAppID(std::optional<std::string> id);
    // The selected endpoint with its group, while it is in the groups.
    std::optional<Selection> selected() const;
    const AppGroupVM* selectedApp() const;

    // Application ids; section raw values, the system section at first.
    const TextSet& collapsed() const { return collapsed_; }
    const TextSet& collapsedSections() const { return collapsedSections_; }
    void toggleCollapse(std::string_view groupId);
    void toggleSection(MonitorSection section);
    Q_INVOKABLE void toggleCollapse(const QString& groupId);
    // A raw value that names no section changes nothing.
    Q_INVOKABLE void toggleSection(const QString& sectionRawValue);

    int appCount() const { return static_cast<int>(built_->groups.size()); }
    int connectionCount() const { return built_->connectionCount; }
    int blockedCount() const { return built_->blockedCount; }

    // Aged by the clock of the latest snapshot, also when nothing changed.
    std::string lastSeenLabel(const FlowVM& flow) const { return flow.lastSeenLabel(snapshotNowMs_); }
    QString selectedLastSeen() const;
    QString lastReportedAt() const { return lastReportedAt_; }
    // The ways to block the selected endpoint; none without one.
    std::vector<EndpointRuleOption> selectedEndpointOptions(bool proxyEnabled) const;

signals:
    void groupsChanged();
    // On every snapshot, also when the cards read the same.
    void kpisChanged();
    void selectionChanged();
    void collapseChanged();
    void selectedLastSeenChanged();
    void lastReportedAtChanged();

private:
    void applySnapshot(std::shared_ptr<const LiveSnapshot> snapshot);
    void applyRules();
    void rebuildIfNeeded(std::optional<std::int64_t> fingerprint, AppDecisions decisions);
    void adopt(std::shared_ptr<const MonitorGroups> built);
    template <class Value>
    void releaseOnWorker(std::shared_ptr<const Value> value);
    void keepSelection();
    void refreshLastSeen();
    void refreshLastReported();

    QVariantList kpiList() const;
    QString selectedIDText() const;
    QString selectedAppIDText() const;
    void setSelectedIDText(const QString& id);
    void setSelectedAppIDText(const QString& id);

    Services services_;
    std::shared_ptr<platform::dispatch::Queue> builder_;
    std::shared_ptr<MonitorViewModel*> self_ = std::make_shared<MonitorViewModel*>(this);

    std::shared_ptr<const LiveSnapshot> snapshot_ = std::make_shared<const LiveSnapshot>();
    std::shared_ptr<const MonitorGroups> built_ = std::make_shared<const MonitorGroups>();
    bool everBuilt_ = false;
    // The last build asked for; a build that is not it is dropped. Read by
    // the worker too, so that it skips builds already overtaken.
    std::shared_ptr<std::atomic<std::uint64_t>> latestBuild_ = std::make_shared<std::atomic<std::uint64_t>>(0);

    std::optional<std::int64_t> lastFingerprint_;
    AppDecisions lastDecisions_;
    std::uint64_t lastNamesLearned_ = 0;

    KpiHistory history_;
    std::vector<MonitorKpi> kpis_;
    std::int64_t snapshotNowMs_ = 0;
    QString lastSeenShown_;
    QString lastReportedAt_;

    std::optional<std::string> selectedID_;
    std::optional<std::string> selectedAppID_;
    bool dismissed_ = false;
    TextSet collapsed_;
    TextSet collapsedSections_{std::string(rawValue(MonitorSection::systemMacOS))};
};

}  // namespace brackenfold::app
