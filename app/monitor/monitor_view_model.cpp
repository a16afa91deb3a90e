/*
 * Keeps the monitor's groups, cards and selection up to date from two sources, the live snapshots
 * and the rule decisions. A snapshot first refreshes the cards and time texts, then both sources
 * go through rebuildIfNeeded, which starts a build only when its inputs changed. Builds after the
 * first run on a serial queue and come back through the main queue to adopt, which swaps the
 * groups in and repairs the selection. Selection and collapse are held as ids rather than
 * pointers, so they carry over from one set of groups to the next.
 */
#include "app/monitor/monitor_view_model.hpp"

#include <QDateTime>
#include <QLocale>
#include <QVariantMap>

#include <utility>

#include "app/services/live/flow_feed.hpp"
#include "app/services/live/known_program_names.hpp"

namespace brackenfold::app {
namespace {

// Empty text stands for no selection, so an empty string coming in through the text setters clears
// it.
std::optional<std::string> optionalText(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
}

QString shown(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text) : QString();
}

}  // namespace

// The handler is called once with the current snapshot before the connection is made, so a
// subscriber has data by the time the subscription returns.
MonitorViewModel::FeedSubscription MonitorViewModel::sharedFeed() {
    return [](QObject& owner, SnapshotHandler handler) {
        FlowFeed& feed = FlowFeed::shared();
        handler(feed.snapshot());
        // The connection ends with `owner`, so nothing reaches a model that is gone.
        QObject::connect(&feed, &FlowFeed::snapshotChanged, &owner,
                         [&feed, handler = std::move(handler)] { handler(feed.snapshot()); });
    };
}

// `builder_` is made from `services_`, so `services_` has to be initialised first. The
// subscription comes before applyRules because a rebuild reads `snapshot_`, which the feed's
// immediate first call fills in.
MonitorViewModel::MonitorViewModel(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      builder_(services_.dispatcher->makeSerialQueue("org.brackenfold.monitor.groups")) {
    services_.subscribeToFeed(*this, [this](std::shared_ptr<const LiveSnapshot> snapshot) {
        applySnapshot(std::move(snapshot));
    });
    connect(services_.ruleStore, &RuleStore::rulesChanged, this, [this] { applyRules(); });
    applyRules();
}

MonitorViewModel::~MonitorViewModel() = default;

void MonitorViewModel::applySnapshot(std::shared_ptr<const LiveSnapshot> snapshot) {
    // A build still queued may hold the old snapshot as well; it is then freed when that build
    // lets go of it.
    releaseOnWorker(std::exchange(snapshot_, std::move(snapshot)));
    // The cards and the "seen ... ago" texts age with every snapshot, also
    // when it repeats the last one.
    snapshotNowMs_ = services_.now();
    // The cards count the last minute: once nothing was reported in it, as
    // the counts line then says, they count nothing.
    const bool fresh = snapshot_->isFresh(snapshotNowMs_);
    // Without fresh reports a default sample goes into the history too, so the sparklines move on
    // instead of stopping at the last busy value.
    const KpiSample sample = fresh ? snapshot_->totals : KpiSample{};
    history_ = windowedHistory(std::move(history_), sample, kpiHistoryLimit);
    kpis_ = kpiCards(sample, history_, fresh);
    emit kpisChanged();
    refreshLastSeen();
    refreshLastReported();
    rebuildIfNeeded(snapshot_->contentFingerprint, services_.ruleStore->appDecisions());
}

// Passing the last fingerprint back in makes the snapshot count as unchanged, so only new
// decisions or newly learned names lead to a build.
void MonitorViewModel::applyRules() {
    rebuildIfNeeded(lastFingerprint_, services_.ruleStore->appDecisions());
}

void MonitorViewModel::rebuildIfNeeded(std::optional<std::int64_t> fingerprint, AppDecisions decisions) {
    // A program's name learned since the last build renames its group, as
    // the tray, which names programs at every snapshot, already does.
    const std::uint64_t namesLearned = KnownProgramNames::shared().learnedCount();
    if (fingerprint == lastFingerprint_ && decisions == lastDecisions_ && namesLearned == lastNamesLearned_) return;
    lastFingerprint_ = fingerprint;
    lastDecisions_ = std::move(decisions);
    lastNamesLearned_ = namesLearned;
    // Numbers the build so that older ones can tell they are outdated: if build 5 is requested
    // while 4 is still queued, 4 reads 5 and returns without doing the work. The counter is shared
    // with the tasks, which may outlive the model.
    const std::uint64_t build = ++*latestBuild_;
    // The first build runs right here, so there are groups to show at once instead of after a
    // round trip through the queue.
    if (!everBuilt_) {
        everBuilt_ = true;
        adopt(std::make_shared<const MonitorGroups>(MonitorGroups::build(*snapshot_, lastDecisions_)));
        return;
    }
    // The task captures no `this`, only its own copies and a weak handle to the model, which is
    // locked back on the main queue; a model gone by then is simply skipped.
    builder_->async([snapshot = snapshot_, decisions = lastDecisions_, latest = latestBuild_, build,
                     main = services_.dispatcher->mainQueue(), self = std::weak_ptr<MonitorViewModel*>(self_)] {
        if (latest->load() != build) return;
        auto built = std::make_shared<const MonitorGroups>(MonitorGroups::build(*snapshot, decisions));
        main->async([self, latest, build, built = std::move(built)] {
            const auto model = self.lock();
            // Checked a second time because a newer build may have been requested while this one
            // ran; adopting it would briefly show outdated groups.
            if (!model || latest->load() != build) return;
            (*model)->adopt(built);
        });
    });
}

// The order matters: listeners still hold rows pointing into the previous groups, so those stay
// alive until groupsChanged has been handled. Only then is the selection looked up in the new
// groups, and the last seen text refreshed even if the same endpoint stays selected, as its record
// is a new one.
void MonitorViewModel::adopt(std::shared_ptr<const MonitorGroups> built) {
    auto previous = std::exchange(built_, std::move(built));
    emit groupsChanged();
    // The list has let go of the previous groups by now.
    releaseOnWorker(std::move(previous));
    keepSelection();
    refreshLastSeen();
}

// An empty pointer is fine here, since resetting it does nothing.
template <class Value>
void MonitorViewModel::releaseOnWorker(std::shared_ptr<const Value> value) {
    // Ten thousand rows take milliseconds to free, which the main thread
    // need not spend; when someone else still holds them, this is a no-op.
    builder_->async([value = std::move(value)]() mutable { value.reset(); });
}

// Leaves a selection that still exists, or one the user dismissed, alone. Otherwise the first
// endpoint of the first group is selected, which also replaces an application that vanished while
// others remain.
void MonitorViewModel::keepSelection() {
    if (selected() || selectedApp() || dismissed_) return;
    const std::vector<AppGroupVM>& groups = built_->groups;
    if (!groups.empty() && !groups.front().flows.empty()) {
        setSelectedID(groups.front().flows.front().id);
        return;
    }
    // An application that vanished with every other one stays selected, to
    // be shown again when it comes back.
    if (selectedID_) {
        // Reset directly, since setSelectedID(nullopt) would also set `dismissed_` and keep the
        // next groups from getting a selection of their own.
        selectedID_.reset();
        emit selectionChanged();
    }
}

void MonitorViewModel::setSelectedID(std::optional<std::string> id) {
    const bool clearsApp = id && selectedAppID_;
    // Set before the early return, so clearing a selection that is already empty still counts as
    // dismissing it. Choosing any id lifts that again.
    dismissed_ = !id;
    if (id == selectedID_ && !clearsApp) return;
    selectedID_ = std::move(id);
    if (clearsApp) selectedAppID_.reset();
    emit selectionChanged();
    refreshLastSeen();
}

// Mirrors setSelectedID: choosing one kind drops the other, with a single selectionChanged for
// both changes. Passing no id leaves a selected endpoint as it is.
void MonitorViewModel::setSelectedAppID(std::optional<std::string> id) {
    const bool clearsEndpoint = id && selectedID_;
    dismissed_ = !id;
    if (id == selectedAppID_ && !clearsEndpoint) return;
    selectedAppID_ = std::move(id);
    if (clearsEndpoint) selectedID_.reset();
    emit selectionChanged();
    refreshLastSeen();
}

// The pointers lead into `built_` and hold only until the next adopt, so look them up again rather
// than keep them. An id that is set but not among the groups gives nullopt too.
std::optional<MonitorViewModel::Selection> MonitorViewModel::selected() const {
    if (!selectedID_) return std::nullopt;
    for (const AppGroupVM& group : built_->groups) {
        for (const FlowVM& flow : group.flows) {
            if (flow.id == *selectedID_) return Selection{.group = &group, .flow = &flow};
        }
    }
    return std::nullopt;
}

const AppGroupVM* MonitorViewModel::selectedApp() const {
    if (!selectedAppID_) return nullptr;
    for (const AppGroupVM& group : built_->groups) {
        if (group.id == *selectedAppID_) return &group;
    }
    return nullptr;
}

// Only the id is remembered, so a group stays collapsed across rebuilds, even if it is absent for
// a while.
void MonitorViewModel::toggleCollapse(std::string_view groupId) {
    if (const auto found = collapsed_.find(groupId); found != collapsed_.end()) {
        collapsed_.erase(found);
    } else {
        collapsed_.emplace(groupId);
    }
    emit collapseChanged();
}

void MonitorViewModel::toggleSection(MonitorSection section) {
    const std::string_view key = rawValue(section);
    if (const auto found = collapsedSections_.find(key); found != collapsedSections_.end()) {
        collapsedSections_.erase(found);
    } else {
        collapsedSections_.emplace(key);
    }
    emit collapseChanged();
}

void MonitorViewModel::toggleCollapse(const QString& groupId) { toggleCollapse(groupId.toStdString()); }

void MonitorViewModel::toggleSection(const QString& sectionRawValue) {
    // A text that names no section is ignored.
    if (const auto section = monitorSection(sectionRawValue.toStdString())) toggleSection(*section);
}

QString MonitorViewModel::selectedLastSeen() const { return lastSeenShown_; }

// Signals only when the text differs, so calling it at every snapshot costs the views nothing
// while the label reads the same.
void MonitorViewModel::refreshLastSeen() {
    const auto selection = selected();
    const QString text = selection ? QString::fromStdString(lastSeenLabel(*selection->flow)) : QString();
    if (text == lastSeenShown_) return;
    lastSeenShown_ = text;
    emit selectedLastSeenChanged();
}

void MonitorViewModel::refreshLastReported() {
    QString text;
    // Empty while reports are fresh or when there never was one. The dates are compared, not the
    // time elapsed: a report from 23:58 read at 00:03 gets its day as well.
    if (snapshot_->newestLastSeenMs && !snapshot_->isFresh(snapshotNowMs_)) {
        const QDateTime reported = QDateTime::fromMSecsSinceEpoch(*snapshot_->newestLastSeenMs);
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(snapshotNowMs_);
        // The day too once it is not today's.
        text = reported.date() == now.date() ? QLocale().toString(reported.time(), QLocale::ShortFormat)
                                             : QLocale().toString(reported, QLocale::ShortFormat);
    }
    if (text == lastReportedAt_) return;
    lastReportedAt_ = text;
    emit lastReportedAtChanged();
}

// Covers a selected endpoint only; with an application selected the list is empty.
std::vector<EndpointRuleOption> MonitorViewModel::selectedEndpointOptions(bool proxyEnabled) const {
    const auto selection = selected();
    if (!selection) return {};
    return EndpointRuleOption::options(*selection->flow, selection->group->bundleId, proxyEnabled);
}

QVariantList MonitorViewModel::kpiList() const {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(kpis_.size()));
    for (const MonitorKpi& kpi : kpis_) {
        // The points become a nested list, a single value under "spark". A missing accent goes out
        // as an empty string.
        QVariantList spark;
        spark.reserve(static_cast<qsizetype>(kpi.spark.size()));
        for (const double point : kpi.spark) spark.push_back(point);
        list.push_back(QVariantMap{{"name", QString::fromStdString(kpi.name)},
                                   {"value", QString::fromStdString(kpi.value)},
                                   {"accent", shown(kpi.accent)},
                                   {"help", QString::fromStdString(kpi.help)},
                                   {"spark", spark},
                                   {"live", kpi.live}});
    }
    return list;
}

// No selection reads as empty text, and writing that text back clears the selection and marks it
// dismissed.
QString MonitorViewModel::selectedIDText() const { return shown(selectedID_); }
QString MonitorViewModel::selectedAppIDText() const { return shown(selectedAppID_); }
void MonitorViewModel::setSelectedIDText(const QString& id) { setSelectedID(optionalText(id)); }
void MonitorViewModel::setSelectedAppIDText(const QString& id) { setSelectedAppID(optionalText(id)); }

}  // namespace brackenfold::app
