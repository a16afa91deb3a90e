/*
 * Turns live snapshots and rule store changes into the review state and its texts. Snapshots enter
 * through apply(), which drops those that cannot alter a settled record and keeps the flows of the
 * rest; rule and policy changes go straight to recompute() with the flows kept last. recompute()
 * regroups the flows, takes the decisions from the store, refreshes the counts and derives the
 * phase from them last. The text methods store nothing: they word the current members on each
 * call, so they match the counts once phaseChanged is emitted.
 */
#include "app/services/review/silent_mode.hpp"

#include <QCollator>
#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <iterator>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "app/services/diagnostics/app_diagnostics.hpp"
#include "app/services/live/counted_words.hpp"
#include "app/services/live/program_name.hpp"
#include "app/services/rules/app_decisions.hpp"

namespace brackenfold::app {

using shared::DiagnosticEvent;
using shared::DiagnosticLevel;

namespace {

// The dash and the dot carry their own spaces, so phrases are joined to them without adding any.
constexpr std::string_view emDash = " \xE2\x80\x94 ";   // " — "
constexpr std::string_view middleDot = " \xC2\xB7 ";    // " · "
constexpr std::string_view apostrophe = "\xE2\x80\x99";  // "’"

// An empty identifier counts as unsigned, just like a missing one. appsInRecord and unsignedCount
// both split the flows by this test, so a flow lands in exactly one of them and no group gets an
// empty key.
bool isSigned(const shared::SharedFlow& flow) { return flow.signingId && !flow.signingId->empty(); }

std::string displayName(const shared::SharedFlow& flow) {
    std::string name = programName(flow.signingId.value_or(""), flow.processName);
    return name.empty() ? "Unknown" : name;
}

std::string endpointText(const shared::SharedFlow& flow) {
    const std::string& place = flow.host && !flow.host->empty() ? *flow.host : flow.ip;
    return place + ":" + std::to_string(flow.port);
}

// Keeps the order of first appearance; the set only filters repeats. Flows to a:443, a:443, b:443,
// c:80 and d:22 have four distinct endpoints, so the first three are listed and "  +1 more"
// follows.
std::string summary(const std::vector<const shared::SharedFlow*>& flows) {
    std::vector<std::string> distinct;
    std::unordered_set<std::string> seen;
    for (const auto* flow : flows) {
        std::string text = endpointText(*flow);
        // The set takes its own copy of `text`, which leaves the string free to be moved into the
        // list.
        if (seen.insert(text).second) distinct.push_back(std::move(text));
    }
    std::string joined;
    for (std::size_t i = 0; i < distinct.size() && i < 3; ++i) {
        if (i > 0) joined += ", ";
        joined += distinct[i];
    }
    if (distinct.size() > 3) joined += "  +" + std::to_string(distinct.size() - 3) + " more";
    return joined;
}

}  // namespace

SilentMode& SilentMode::shared() {
    // Never destroyed: the menu-bar panel and the main window read it for the whole run.
    static SilentMode* const instance = new SilentMode({
        .subscribeToFeed = subscribeToSharedFeed,
        .ruleStore = &RuleStore::shared(),
        .defaults = &platform::defaults::standardDefaults(),
        .clock = nerit::flow::system_clock(),
        .log = &shared::DiagnosticLog::appLog(),
    });
    return *instance;
}

SilentMode::SilentMode(Services services, QObject* parent) : QObject(parent), services_(std::move(services)) {
    // The stored start must be loaded before subscribing: the feed hands over its snapshot during
    // the call, and apply() would otherwise take a non-empty one for the first ever and overwrite
    // the stored time.
    if (const auto seconds = services_.defaults->real(observingSinceKey)) {
        observingSince_ = Date(std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(*seconds)));
    }
    services_.subscribeToFeed(*this, [this](const LiveSnapshot& snapshot) { apply(snapshot); });
    RuleStore* store = services_.ruleStore;
    // The store's signals announce later changes, so its present rules are taken in by hand here.
    recompute(store->rules());
    connect(store, &RuleStore::rulesChanged, this, [this, store] { recompute(store->rules()); });
    // A posture switch changes no rule, yet every text leads with the posture.
    connect(store, &RuleStore::defaultPolicyChanged, this, [this, store] { recompute(store->rules()); });
}

SilentMode::Date SilentMode::now() const { return Date(services_.clock->now().time_since_epoch()); }

// Neither the counts nor the phase depend on the filter, so no recompute is needed; only
// undecidedFatePhrase() reads the flag.
void SilentMode::setFilterEnforcing(bool enforcing) {
    if (enforcing == filterEnforcing_) return;
    filterEnforcing_ = enforcing;
    // The texts follow the phase's signal.
    emit phaseChanged();
}

void SilentMode::apply(const LiveSnapshot& snapshot) {
    // Runs once per stored start: an empty snapshot does not begin the recording, and a start
    // already loaded or set is left alone. The value is written as seconds since the epoch in a
    // double, the form the constructor reads back.
    if (!observingSince_ && !snapshot.flows.empty()) {
        observingSince_ = now();
        services_.defaults->set(observingSinceKey,
                                std::chrono::duration<double>(observingSince_->time_since_epoch()).count());
        emit observingSinceChanged();
    }
    // Once the record is settled only a change of flows, identities,
    // endpoints or states is worth regrouping; during the warm-up every poll
    // counts, so its end is noticed at once.
    const bool settled = phase_ == Phase::readyToReview || phase_ == Phase::caughtUp;
    // A skipped snapshot leaves older flows in lastFlows_. That is harmless to the results because
    // recompute() uses their number, identities and endpoints, not their traffic figures.
    if (settled && lastFingerprint_ == snapshot.rosterFingerprint) return;
    lastFingerprint_ = snapshot.rosterFingerprint;
    lastFlows_ = snapshot.flows;
    recompute(services_.ruleStore->rules());
}

// `rules` serves the deny count alone; decisions come from the store's appDecisions(), which
// therefore has to reflect the new rules by the time rulesChanged is emitted.
void SilentMode::recompute(const std::vector<StoredRule>& rules) {
    const AppDecisions& decisions = services_.ruleStore->appDecisions();
    apps_ = appsInRecord(lastFlows_);
    awaiting_.clear();
    std::copy_if(apps_.begin(), apps_.end(), std::back_inserter(awaiting_),
                 [&](const AwaitingApp& app) { return !decisions.isDecided(app.signingId); });
    // Signals go out between the assignments. A listener here sees the new app lists but still the
    // old counts and phase, so anything that combines several values should wait for phaseChanged.
    emit appsChanged();
    connections_ = static_cast<int>(lastFlows_.size());
    emit connectionsChanged();
    undecidedApps_ = static_cast<int>(awaiting_.size());
    emit undecidedAppsChanged();
    defaultPolicy_ = services_.ruleStore->defaultPolicy();
    emit defaultPolicyChanged();
    // Counts deny rules of every scope, including those limited to one endpoint or naming an app
    // outside the record.
    denyRules_ = static_cast<int>(std::count_if(rules.begin(), rules.end(), [](const auto& r) { return !r.allow; }));
    emit denyRulesChanged();
    unsignedApps_ = unsignedCount(lastFlows_);
    emit unsignedAppsChanged();

    // Derived from the fields assigned above and compared before phase_ is overwritten, so the log
    // line can name both the old and the new phase. A recompute that keeps the phase logs nothing.
    const Phase next = phase(connections_, undecidedApps_, observingSince_, now());
    if (next != phase_) {
        AppDiagnostics::log(*services_.log, DiagnosticLevel::info, DiagnosticEvent::posture, "review state changed",
                            {
                                {"from", std::string(phaseName(phase_))},
                                {"to", std::string(phaseName(next))},
                                {"posture", postureWord()},
                                {"apps_in_record",
                                 std::to_string(apps_.size() + static_cast<std::size_t>(unsignedApps_))},
                                {"undecided_apps", std::to_string(undecidedApps_)},
                                {"unsigned_apps", std::to_string(unsignedApps_)},
                                {"connections_last_minute", std::to_string(connections_)},
                                {"deny_rules", std::to_string(denyRules_)},
                            });
    }
    phase_ = next;
    // Emitted even when the phase stays, since the texts can still change: going from two
    // undecided apps to one keeps readyToReview but alters the sidebar line.
    emit phaseChanged();
}

// `order` remembers when each identifier first appeared, because the hash map has no dependable
// order. The groups hold pointers into `flows`, which is enough as they are turned into strings
// before returning.
std::vector<AwaitingApp> SilentMode::appsInRecord(const std::vector<shared::SharedFlow>& flows) {
    std::vector<std::string> order;
    std::unordered_map<std::string, std::vector<const shared::SharedFlow*>> groups;
    for (const auto& flow : flows) {
        if (!isSigned(flow)) continue;
        auto& group = groups[*flow.signingId];
        // An empty group has just been created by the lookup, so this is the identifier's first
        // flow.
        if (group.empty()) order.push_back(*flow.signingId);
        group.push_back(&flow);
    }
    std::vector<AwaitingApp> apps;
    apps.reserve(order.size());
    for (const auto& signingId : order) {
        const auto& group = groups.at(signingId);
        // The first flow of the group supplies the name, and the connection count is the number of
        // flows, repeated endpoints included.
        apps.push_back({displayName(*group.front()), signingId, summary(group), static_cast<int>(group.size())});
    }
    QCollator collator;
    // Ignoring case puts "alpha" before "Beta". The stable sort leaves apps whose names compare
    // equal in order of first appearance, so the list does not depend on the hash map.
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(apps.begin(), apps.end(), [&](const AwaitingApp& a, const AwaitingApp& b) {
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
    return apps;
}

// Names are compared exactly, so "a", "a", "A" and "b" make three programs.
int SilentMode::unsignedCount(const std::vector<shared::SharedFlow>& flows) {
    std::set<std::string> names;
    for (const auto& flow : flows) {
        if (!isSigned(flow)) names.insert(flow.processName);
    }
    return static_cast<int>(names.size());
}

// The order of the tests decides. No connections means idle even with three undecided apps, and
// nothing undecided means caughtUp even one second into the warm-up.
SilentMode::Phase SilentMode::phase(int connections, int undecided, const std::optional<Date>& observingSince,
                                    Date now) {
    if (connections < 1) return Phase::idle;
    if (undecided < 1) return Phase::caughtUp;
    if (observingSince) {
        const auto elapsed = std::chrono::duration<double>(now - *observingSince).count();
        // At 899 s the warm-up still runs, at 900 s it is over. A start in the future, as after
        // the clock was set back, gives a negative value and counts as no warm-up, which keeps it
        // from being prolonged.
        if (elapsed >= 0.0 && elapsed < std::chrono::duration<double>(warmUp).count()) return Phase::warmingUp;
    }
    return Phase::readyToReview;
}

std::string_view SilentMode::phaseName(Phase phase) {
    switch (phase) {
        case Phase::idle: return "idle";
        case Phase::warmingUp: return "warmingUp";
        case Phase::readyToReview: return "readyToReview";
        case Phase::caughtUp: return "caughtUp";
    }
    return "idle";
}

// Ask shares the word "Monitoring" with SilentAllow, as undecided apps are described as let
// through under both.
std::string SilentMode::postureWord() const {
    return defaultPolicy_ == nerit::DefaultPolicyKind::SilentDeny ? "Lockdown" : "Monitoring";
}

std::string SilentMode::headline() const {
    std::string text = postureWord() + std::string(emDash);
    switch (phase_) {
        case Phase::idle: return text + "nothing recorded yet";
        case Phase::warmingUp: return text + "warming up";
        case Phase::readyToReview: return text + "ready to review";
        case Phase::caughtUp: return text + "caught up";
    }
    return text;
}

std::string SilentMode::sidebarLine() const {
    std::string text = postureWord() + std::string(middleDot);
    switch (phase_) {
        case Phase::idle: return text + "no traffic yet";
        case Phase::warmingUp: return text + "warming up";
        case Phase::readyToReview: return text + std::to_string(undecidedApps_) + " to review";
        case Phase::caughtUp: return text + "caught up";
    }
    return text;
}

// Adds signed apps, counted by identifier, to unsigned programs, counted by process name: five and
// one with nine flows read "6 apps · 9 connections in the last minute".
std::string SilentMode::countsPhrase() const {
    const int appsInRecord = static_cast<int>(apps_.size()) + unsignedApps_;
    return counted(appsInRecord, "app", "apps") + std::string(middleDot) +
           counted(connections_, "connection", "connections") + " in the last minute";
}

std::string SilentMode::sincePhrase() const {
    // Returning an empty string lets detail() append this unconditionally; the leading space
    // belongs to the phrase itself.
    if (!observingSince_) return "";
    return " (recording since " + recordingStamp(*observingSince_, now()) + ")";
}

std::string SilentMode::undecidedFatePhrase() const {
    const std::string haveNot = "haven" + std::string(apostrophe) + "t";
    // Checked before the policy, because with the filter off even a lockdown default blocks
    // nothing. The deny rules are then announced for later: "1 deny rule applies" or "3 deny rules
    // apply".
    if (!filterEnforcing_) {
        std::string denyRules;
        if (denyRules_ >= 1) {
            denyRules = " Your " + counted(denyRules_, "deny rule", "deny rules") + ' ' +
                        std::string(agreeing(denyRules_, "applies", "apply")) + " once it is on.";
        }
        return " The filter is off, so nothing is blocked right now." + denyRules;
    }
    std::string denyRules;
    if (denyRules_ >= 1) {
        denyRules = " Your " + counted(denyRules_, "deny rule", "deny rules") + ' ' +
                    std::string(agreeing(denyRules_, "is", "are")) + " being enforced.";
    }
    switch (defaultPolicy_) {
        case nerit::DefaultPolicyKind::Ask:
            return " Your rules file asks for a prompt on every new app, but this version can" +
                   std::string(apostrophe) + "t show one" + std::string(emDash) + "so apps you " + haveNot +
                   " decided on are allowed through and recorded." + denyRules;
        case nerit::DefaultPolicyKind::SilentAllow:
            return " Apps you " + haveNot + " decided on are allowed through and recorded." + denyRules;
        // Unlike the two cases above, this text does not append the sentence about deny rules.
        case nerit::DefaultPolicyKind::SilentDeny:
            return " Apps you " + haveNot + " decided on are being BLOCKED" + std::string(emDash) +
                   "your rules file sets the default to lockdown.";
    }
    return "";
}

std::string SilentMode::caughtUpClause() const {
    // Unsigned programs are left out of the undecided count, so caughtUp can hold while some are
    // present; "Every app" is claimed only when there are none.
    if (unsignedApps_ < 1) return "Every app in the current record has a decision";
    return "Every identified app in the current record has a decision, and " +
           counted(unsignedApps_, "unidentified program", "unidentified programs") + " can" + std::string(apostrophe) +
           "t be given one (no app id or package to attach a rule to)";
}

std::string SilentMode::detail() const {
    switch (phase_) {
        case Phase::idle:
            return "No connections recorded yet. As long as the filter is on, apps show up here as they reach the "
                   "network" +
                   std::string(emDash) + "without a prompt for each one.";
        case Phase::warmingUp:
            return countsPhrase() + sincePhrase() +
                   ". Still building an initial record. Review the full set once it stabilizes." +
                   undecidedFatePhrase();
        case Phase::readyToReview:
            return counted(undecidedApps_, "app", "apps") + ' ' + std::string(agreeing(undecidedApps_, "is", "are")) +
                   " waiting for a decision, out of " + countsPhrase() + sincePhrase() + "." + undecidedFatePhrase();
        // Nothing is undecided in this phase, so the sentence about the fate of undecided apps is
        // left out.
        case Phase::caughtUp:
            return caughtUpClause() + std::string(emDash) + countsPhrase() + sincePhrase() +
                   ". New apps are added here as they appear.";
    }
    return "";
}

std::string recordingStamp(SilentMode::Date date, SilentMode::Date now) {
    const auto toLocal = [](SilentMode::Date instant) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
        return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    };
    // Both instants are compared as local calendar days, not by elapsed time: at 00:10, a
    // recording begun at 23:50 is already "Yesterday".
    const QDateTime when = toLocal(date);
    const QDate today = toLocal(now).date();
    const QLocale locale;
    QString day;
    if (when.date() == today) {
        day = QStringLiteral("Today");
    } else if (when.date() == today.addDays(-1)) {
        day = QStringLiteral("Yesterday");
    } else {
        day = locale.toString(when.date(), QLocale::ShortFormat);
    }
    return (day + QStringLiteral(", ") + locale.toString(when.time(), QLocale::ShortFormat)).toStdString();
}

}  // namespace brackenfold::app
