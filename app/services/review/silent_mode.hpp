#pragma once

// The review state. The firewall never prompts per connection; instead the
// app works out from the live flows which signed applications are in the
// current record, which of them still have no decision, how many unsigned
// programs were seen and how many connections there are, derives a phase
// from those counts and the time since recording began, and words it as a
// headline, a detail paragraph and a one-line status.
//
// Changes only through its two subscriptions, to the live feed and to the
// rule store's rules. Main thread only.

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/review/feed_subscription.hpp"
#include "app/services/rules/rule_store.hpp"
#include "core/ffi/records.hpp"
#include "core/flow/clock.hpp"
#include "platform/defaults/user_defaults.hpp"
#include "shared/diagnostic_log.hpp"
#include "shared/shared_flow.hpp"

namespace brackenfold::app {

// One signed application of the current record, decided or not.
struct AwaitingApp {
    std::string name;
    // Shared by all its flows; never empty. The record's identity.
    std::string signingId;
    // Up to three distinct endpoints, then "  +<n> more".
    std::string endpointsSummary;
    int connections = 0;

    const std::string& id() const { return signingId; }
    friend bool operator==(const AwaitingApp&, const AwaitingApp&) = default;
};

class SilentMode final : public QObject {
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(int connections READ connections NOTIFY connectionsChanged)
    Q_PROPERTY(int undecidedApps READ undecidedApps NOTIFY undecidedAppsChanged)
    Q_PROPERTY(int denyRules READ denyRules NOTIFY denyRulesChanged)
    Q_PROPERTY(int unsignedApps READ unsignedApps NOTIFY unsignedAppsChanged)
    // The texts are worded afresh from the properties; each recompute ends
    // by assigning the phase, so they follow its signal.
    Q_PROPERTY(QString headline READ headlineText NOTIFY phaseChanged)
    Q_PROPERTY(QString detail READ detailText NOTIFY phaseChanged)
    Q_PROPERTY(QString sidebarLine READ sidebarLineText NOTIFY phaseChanged)

public:
    enum class Phase { idle, warmingUp, readyToReview, caughtUp };
    Q_ENUM(Phase)

    using Date = std::chrono::sys_time<std::chrono::nanoseconds>;

    static constexpr std::string_view observingSinceKey = "silentMode.observingSince";
    static constexpr std::chrono::seconds warmUp{900};

    struct Services {
        FeedSubscription subscribeToFeed;
        RuleStore* ruleStore = nullptr;
        platform::defaults::UserDefaults* defaults = nullptr;
        std::shared_ptr<const nerit::flow::Clock> clock;
        shared::DiagnosticLog* log = nullptr;
    };

    // The one review state, on the app's feed and rule store.
    static SilentMode& shared();

    // Subscribes at once; both sources hand over their current values, so
    // the state is worked out before this returns.
    explicit SilentMode(Services services, QObject* parent = nullptr);
    SilentMode(const SilentMode&) = delete;
    SilentMode& operator=(const SilentMode&) = delete;

    Phase phase() const { return phase_; }
    // Every signed application of the current record, sorted by name.
    const std::vector<AwaitingApp>& apps() const { return apps_; }
    // Those of `apps` no app-wide rule decides, in the same order; changes
    // with `apps`. `undecidedApps` counts them.
    const std::vector<AwaitingApp>& awaiting() const { return awaiting_; }
    int connections() const { return connections_; }
    int undecidedApps() const { return undecidedApps_; }
    nerit::DefaultPolicyKind defaultPolicy() const { return defaultPolicy_; }
    int denyRules() const { return denyRules_; }
    int unsignedApps() const { return unsignedApps_; }
    // When the first snapshot with a flow was handled; kept across launches.
    const std::optional<Date>& observingSince() const { return observingSince_; }
    // Whether the filter enforces the rules now, as the window's firewall
    // controller reports it; false until one says so. The detail says what
    // happens to undecided apps and deny rules only from this.
    bool filterEnforcing() const { return filterEnforcing_; }
    void setFilterEnforcing(bool enforcing);

    std::string headline() const;
    std::string detail() const;
    std::string sidebarLine() const;
    QString headlineText() const { return QString::fromStdString(headline()); }
    QString detailText() const { return QString::fromStdString(detail()); }
    QString sidebarLineText() const { return QString::fromStdString(sidebarLine()); }

    static std::vector<AwaitingApp> appsInRecord(const std::vector<shared::SharedFlow>& flows);
    // Distinct process names among the flows without a signing identifier.
    static int unsignedCount(const std::vector<shared::SharedFlow>& flows);
    static Phase phase(int connections, int undecided, const std::optional<Date>& observingSince, Date now);
    // "idle", "warmingUp", "readyToReview", "caughtUp".
    static std::string_view phaseName(Phase phase);

signals:
    // Each after every assignment, also of an unchanged value.
    void phaseChanged();
    void appsChanged();
    void connectionsChanged();
    void undecidedAppsChanged();
    void defaultPolicyChanged();
    void denyRulesChanged();
    void unsignedAppsChanged();
    void observingSinceChanged();

private:
    void apply(const LiveSnapshot& snapshot);
    void recompute(const std::vector<StoredRule>& rules);
    Date now() const;

    std::string postureWord() const;
    std::string countsPhrase() const;
    std::string sincePhrase() const;
    std::string undecidedFatePhrase() const;
    std::string caughtUpClause() const;

    Services services_;

    Phase phase_ = Phase::idle;
    bool filterEnforcing_ = false;
    std::vector<AwaitingApp> apps_;
    std::vector<AwaitingApp> awaiting_;
    int connections_ = 0;
    int undecidedApps_ = 0;
    nerit::DefaultPolicyKind defaultPolicy_ = nerit::DefaultPolicyKind::SilentAllow;
    int denyRules_ = 0;
    int unsignedApps_ = 0;
    std::optional<Date> observingSince_;

    std::optional<std::int64_t> lastFingerprint_;
    std::vector<shared::SharedFlow> lastFlows_;
};

// "Today, 09:41"-style: a relative day word for today and yesterday, else the
// locale's short date, then its short time, in the local time zone.
std::string recordingStamp(SilentMode::Date date, SilentMode::Date now);

}  // namespace brackenfold::app
