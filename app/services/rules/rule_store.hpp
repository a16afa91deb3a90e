#pragma once

// The user's rules inside the app. Loads the rules document once, at
// creation, keeps the ordered list the screens show and the default posture,
// and writes the document after every change so both daemons enforce what
// the user decided. Rules are validated and serialised by a core firewall
// object of its own (the author), which never sees a flow; the app never
// writes the document's JSON itself. While the shared directory cannot be
// written, the change stays in memory and a retry runs every 5 s.
//
// Main thread only.

#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/rules/app_decisions.hpp"
#include "app/services/rules/rules_document_files.hpp"
#include "app/services/rules/rules_write_obstacle.hpp"
#include "app/services/rules/stored_rule.hpp"
#include "core/ffi/nerit_firewall.hpp"
#include "core/ffi/records.hpp"
#include "platform/dispatch/dispatcher.hpp"
#include "shared/diagnostic_log.hpp"
#include "shared/shared_store.hpp"

namespace brackenfold::app {

// Several rules changed as one decision.
struct RuleBatch {
    std::vector<StoredRule> removals;
    std::vector<StoredRule> additions;
};

class RuleStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool lossless READ lossless NOTIFY losslessChanged)
    Q_PROPERTY(bool extensionSynced READ extensionSynced NOTIFY extensionSyncedChanged)
    Q_PROPERTY(QString notEnforcedDetail READ notEnforcedDetail NOTIFY notEnforcedDetailChanged)
    Q_PROPERTY(bool rulesFileRejected READ rulesFileRejected NOTIFY rulesFileRejectedChanged)
    Q_PROPERTY(QString rejectedFileKeptAt READ rejectedFileKeptAtText NOTIFY rejectedFileKeptAtChanged)
    Q_PROPERTY(int droppedUnenforceableRules READ droppedUnenforceableRules NOTIFY droppedUnenforceableRulesChanged)

public:
    struct Services {
        const shared::SharedStore* sharedStore = nullptr;
        shared::DiagnosticLog* log = nullptr;
        // Its main queue runs the retry.
        std::shared_ptr<platform::dispatch::Dispatcher> dispatcher;
    };

    static constexpr std::chrono::seconds resyncInterval{5};

    // The one store, on the system's shared directory; loads on first use.
    static RuleStore& shared();

    // Loads the document at once.
    explicit RuleStore(Services services, QObject* parent = nullptr);
    ~RuleStore() override;
    RuleStore(const RuleStore&) = delete;
    RuleStore& operator=(const RuleStore&) = delete;

    // In document order; exactly what the author accepted.
    const std::vector<StoredRule>& rules() const { return rules_; }
    // Every rule of the loaded document was understood; false makes the rule
    // set read-only for the rest of the run.
    bool lossless() const { return lossless_; }
    // The last write of the shared document succeeded.
    bool extensionSynced() const { return extensionSynced_; }
    // Why the last write of the shared document failed, as the notice says it.
    QString notEnforcedDetail() const;
    // The core refused the document at load, and its other copy as well.
    bool rulesFileRejected() const { return rulesFileRejected_; }
    // Where the refused document was kept before the first write replaced
    // it (of two refused copies, the first one kept); nothing while it is
    // still in place.
    const std::optional<std::filesystem::path>& rejectedFileKeptAt() const { return rejectedFileKeptAt_; }
    QString rejectedFileKeptAtText() const;
    nerit::DefaultPolicyKind defaultPolicy() const { return defaultPolicy_; }
    int droppedUnenforceableRules() const { return droppedUnenforceableRules_; }

    // Adds the rule, replacing every rule it supersedes, and writes the document.
    void add(const StoredRule& rule);
    // Removes every rule with the rule's id, whatever its action, and writes
    // the document (also when none matched).
    void deleteRule(const StoredRule& rule);
    // Removals first, then additions as `add` makes them; the whole batch is
    // one change: written and published once, or, when the core refuses one
    // of its rules, not made at all.
    void apply(const RuleBatch& batch);
    // Removes the application's signature rules and the family rules that
    // cover it; writes the document when anything was removed.
    void clearApp(const std::string& signingId);
    // Monitoring (silentAllow) or Lockdown (silentDeny); ask is never set.
    void setDefaultPolicy(nerit::DefaultPolicyKind policy);

    // The application's rule that decides this endpoint, as the engine would
    // pick it: an address rule before a host rule before a domain rule before
    // a port rule, a signature rule before a family rule of the same kind,
    // then list order. Any-endpoint rules are never the answer: they decide
    // the application as a whole (`appDecisions`).
    std::optional<StoredRule> endpointRule(std::string_view signingId, std::optional<std::string_view> host,
                                           std::string_view ip, int port) const;
    // Which app-wide rule decides each application under the current rules.
    const AppDecisions& appDecisions() const { return appDecisions_; }

signals:
    // After every assignment of the list, also when it is unchanged.
    void rulesChanged();
    void losslessChanged();
    void extensionSyncedChanged();
    void notEnforcedDetailChanged();
    void rulesFileRejectedChanged();
    void rejectedFileKeptAtChanged();
    void defaultPolicyChanged();
    void droppedUnenforceableRulesChanged();

private:
    void load();
    // True when the core accepted the document and it is in force.
    bool importPersisted(const RulesDocument& document, bool otherCopyLeft);
    static std::vector<StoredRule> dedupe(const std::vector<StoredRule>& rules);
    std::vector<StoredRule> rebuildAuthor(const std::vector<StoredRule>& rules);
    void persist();
    void syncToExtensionIfNeeded();
    void startResync();
    void resync();
    // Keeps refused copies aside first, then writes the author's export.
    bool writeDocument();
    void keepRejectedAside();

    void setRules(std::vector<StoredRule> rules);
    void setExtensionSynced(bool synced);
    // Looks again at what refuses the shared write.
    void judgeObstacle();
    void setDefaultPolicyField(nerit::DefaultPolicyKind policy);
    void setDropped(int dropped);
    void log(shared::DiagnosticLevel level, shared::DiagnosticEvent event, std::string message,
             std::vector<std::pair<std::string, std::string>> fields);
    std::string sharedRulesPath() const;

    Services services_;
    std::shared_ptr<RuleStore*> self_ = std::make_shared<RuleStore*>(this);

    std::vector<StoredRule> rules_;
    // Derived from `rules_` when they are set: the monitor asks on every
    // snapshot, and the rules change far less often.
    AppDecisions appDecisions_;
    bool lossless_ = true;
    bool extensionSynced_ = true;
    RulesWriteObstacle obstacle_ = RulesWriteObstacle::none;
    bool rulesFileRejected_ = false;
    nerit::DefaultPolicyKind defaultPolicy_ = nerit::DefaultPolicyKind::SilentAllow;
    std::unique_ptr<nerit::NeritFirewall> author_;
    bool resyncRunning_ = false;
    int droppedUnenforceableRules_ = 0;

    // Refused copies not yet kept aside; none is written over until it is.
    std::vector<RulesDocument> unkeptRejected_;
    std::optional<std::filesystem::path> rejectedFileKeptAt_;
};

}  // namespace brackenfold::app
