/*
 * Keeps three things in step: rules_, the list for the screens; author_, the core instance that
 * produces the document text; and the shared document the daemons read. Loading takes the newest
 * copy the core accepts, drops repeated and inexpressible rules, rebuilds the author from the rest
 * and rewrites the shared document if it differs. persist and resync both write through
 * writeDocument, which first puts refused copies aside. When a write fails the rules stay in
 * memory, extensionSynced_ turns false and a timer retries until a write succeeds.
 */
#include "app/services/rules/rule_store.hpp"

#include <algorithm>
#include <unordered_set>

#include "app/services/diagnostics/app_diagnostics.hpp"
#include "app/services/qt/qt_dispatcher.hpp"
#include "app/services/rules/rule_set_json.hpp"
#include "app/services/rules/rule_wording.hpp"
#include "app/services/rules/rules_document_files.hpp"
#include "core/ffi/rule_conversions.hpp"
#include "core/rules/rules_document.hpp"

namespace brackenfold::app {

using shared::DiagnosticEvent;
using shared::DiagnosticLevel;

RuleStore& RuleStore::shared() {
    // Never destroyed: the screens and the review state hold it for the whole run.
    static RuleStore* const instance = new RuleStore({
        .sharedStore = &shared::SharedStore::system(),
        .log = &shared::DiagnosticLog::appLog(),
        .dispatcher = qtDispatcher(),
    });
    return *instance;
}

RuleStore::RuleStore(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      author_(std::make_unique<nerit::NeritFirewall>(nerit::DefaultPolicyKind::SilentAllow)) {
    // Signals emitted during loading reach no outside listener, because nobody can have connected
    // yet. Users of the store have to read its state once after construction.
    load();
}

RuleStore::~RuleStore() = default;

QString RuleStore::rejectedFileKeptAtText() const {
    return rejectedFileKeptAt_ ? QString::fromStdString(rejectedFileKeptAt_->string()) : QString();
}

// Tries the copies from newest to oldest and stops at the first that imports. With two copies, the
// second argument is true for the first (1 < 2) and false for the last, which decides whether a
// refusal is final. With no copy at all the rule set simply starts empty.
void RuleStore::load() {
    const auto documents = rulesDocumentsNewestFirst(*services_.sharedStore);
    for (std::size_t i = 0; i < documents.size(); ++i) {
        if (importPersisted(documents[i], i + 1 < documents.size())) break;
    }
    // After a final refusal nothing is written at startup, so the file on disk is left alone until
    // a later write, which sets it aside first.
    if (!rulesFileRejected_) syncToExtensionIfNeeded();
}

bool RuleStore::importPersisted(const RulesDocument& document, bool otherCopyLeft) {
    const std::string& json = document.text;
    if (!author_->import_rules(json)) {
        // Kept until it is safely aside: the first write would replace it.
        unkeptRejected_.push_back(document);
        if (otherCopyLeft) {
            log(DiagnosticLevel::error, DiagnosticEvent::degraded,
                "rules file rejected by the core \xE2\x80\x94 loading its other copy",
                {{"path", document.path.string()},
                 {"bytes", std::to_string(json.size())},
                 {"effect", "the file is kept aside before anything is written over it"}});
            return false;
        }
        rulesFileRejected_ = true;
        emit rulesFileRejectedChanged();
        log(DiagnosticLevel::error, DiagnosticEvent::degraded,
            "rules file rejected by the core \xE2\x80\x94 no user rules are in force",
            {{"path", document.path.string()},
             {"bytes", std::to_string(json.size())},
             {"effect", "starting with an empty rule set; the file is left on disk untouched"}});
        return false;
    }
    // Has to come before rebuildAuthor, which creates the new author with defaultPolicy_.
    setDefaultPolicyField(author_->default_policy());

    const auto decoded = RuleSetJSON::decode(json);
    // The author is not rebuilt on this path: it would then hold only the decoded rules, and the
    // next export would lose the others.
    if (!decoded || !decoded->lossless) {
        lossless_ = false;
        emit losslessChanged();
        // The author keeps the whole document, so nothing it holds is lost.
        setRules(dedupe(decoded ? decoded->rules : std::vector<StoredRule>()));
        log(DiagnosticLevel::warn, DiagnosticEvent::degraded, "rules file contains entries this build cannot decode",
            {{"decoded_rules", std::to_string(rules_.size())},
             {"effect", "read-only: new decisions and deletions are disabled until the app is updated"}});
    } else {
        // The list is taken from what rebuildAuthor accepted, so the screens never show a rule
        // from the file that the core turned down.
        setRules(rebuildAuthor(dedupe(decoded->rules)));
    }
    log(DiagnosticLevel::info, DiagnosticEvent::rule, "rule set loaded",
        {{"rules", std::to_string(rules_.size())},
         {"default_policy", rule_wording::policyName(defaultPolicy_)},
         {"posture", rule_wording::posture(defaultPolicy_)},
         {"lossless", lossless_ ? "yes" : "no"}});
    return true;
}

// Keeps the last rule of each id at its own position. For A1, B, A2, where A1 and A2 share an id,
// the walk from the back keeps A2 and B and skips A1; reversing that gives B, A2. A later decision
// thus wins over an earlier one.
std::vector<StoredRule> RuleStore::dedupe(const std::vector<StoredRule>& rules) {
    std::unordered_set<std::string> seen;
    std::vector<StoredRule> kept;
    for (auto rule = rules.rbegin(); rule != rules.rend(); ++rule) {
        if (seen.insert(rule->id()).second) kept.push_back(*rule);
    }
    return {kept.rbegin(), kept.rend()};
}

std::vector<StoredRule> RuleStore::rebuildAuthor(const std::vector<StoredRule>& rules) {
    // The author's own conversion decides what it can express, rule by rule;
    // the accepted ones are then installed in one import, so the engine
    // builds its evaluation order once instead of once per rule.
    nerit::rules::RuleSet accepted{nerit::to_rules(defaultPolicy_), {}};
    accepted.rules.reserve(rules.size());
    std::vector<StoredRule> kept;
    kept.reserve(rules.size());
    int dropped = 0;
    for (const auto& rule : rules) {
        if (auto converted = nerit::to_rule(rule.toRuleSpec())) {
            accepted.rules.push_back(std::move(*converted));
            kept.push_back(rule);
        } else {
            ++dropped;
        }
    }
    auto fresh = std::make_unique<nerit::NeritFirewall>(defaultPolicy_);
    // If the joint import is refused, the same rules are added one at a time instead.
    if (!fresh->import_rules(nerit::rules::write_document(accepted))) {
        for (const auto& rule : kept) fresh->add_rule_checked(rule.toRuleSpec());
    }
    author_ = std::move(fresh);
    if (dropped >= 1) {
        log(DiagnosticLevel::warn, DiagnosticEvent::degraded,
            "rules dropped \xE2\x80\x94 the core cannot express them",
            {{"dropped", std::to_string(dropped)},
             {"kept", std::to_string(kept.size())},
             {"effect", "they matched no traffic and were never enforced"}});
    }
    // Called with 0 as well, so a rebuild without losses clears an earlier count.
    setDropped(dropped);
    return kept;
}

void RuleStore::syncToExtensionIfNeeded() {
    const auto onDisk = sharedRulesDocument(*services_.sharedStore);
    // Compares whole texts, so a document with the same rules in another order or layout also
    // counts as different.
    if (onDisk && *onDisk == author_->export_rules()) {
        setExtensionSynced(true);
        return;
    }
    // A document on disk that differs is rewritten even when no rule is
    // listed: the daemons would otherwise go on enforcing rules that the app
    // dropped and the rules screen does not show. Without any document, a
    // first start still writes nothing.
    if (!rules_.empty() || onDisk) persist();
}

void RuleStore::keepRejectedAside() {
    std::vector<RulesDocument> unkept;
    for (auto& document : unkeptRejected_) {
        // A copy that could not be put aside stays on the waiting list and is tried again at the
        // next write. One that was kept leaves the list, so it is not saved twice.
        const auto kept = keepBeside(document.path, document.text);
        if (!kept) {
            unkept.push_back(std::move(document));
            continue;
        }
        // Only the first kept file is offered to the screens; later ones appear in the log alone.
        if (!rejectedFileKeptAt_) {
            rejectedFileKeptAt_ = kept;
            emit rejectedFileKeptAtChanged();
        }
        log(DiagnosticLevel::warn, DiagnosticEvent::degraded,
            "rejected rules file kept aside before it is replaced",
            {{"kept_at", kept->string()}, {"path", document.path.string()}});
    }
    unkeptRejected_ = std::move(unkept);
}

// True means that the shared document itself was written. Callers treat false as not enforced and
// retry.
bool RuleStore::writeDocument() {
    keepRejectedAside();
    const auto unkept = [this](bool mirror) {
        return std::any_of(unkeptRejected_.begin(), unkeptRejected_.end(),
                           [mirror](const RulesDocument& document) { return document.isMirror == mirror; });
    };
    // Never write over a refused copy that could not be kept. A shared one
    // only holds the shared file back: the mirror still takes the change and
    // the daemons are told, as for any shared write that fails.
    if (unkept(true)) return false;
    const std::string json = author_->export_rules();
    if (unkept(false)) {
        // The result is false whether or not the mirror took the text, because the shared file
        // still lacks the change.
        services_.sharedStore->writeRulesMirror(json);
        return false;
    }
    return services_.sharedStore->writeRules(json);
}

void RuleStore::persist() {
    // Read before setExtensionSynced changes it. Comparing old and new state limits the log to
    // transitions, so several failing edits in a row report the failure once.
    const bool wasSynced = extensionSynced_;
    const bool ok = writeDocument();
    // Judged before the flag changes and before the log line, so that listeners and the logged
    // cause see the current obstacle.
    if (!ok) judgeObstacle();
    setExtensionSynced(ok);
    if (!ok && wasSynced) {
        log(DiagnosticLevel::error, DiagnosticEvent::degraded,
            "rules saved in-app but NOT enforced \xE2\x80\x94 shared directory is not writable",
            {{"path", sharedRulesPath()},
             {"cause", obstacleCause(obstacle_, services_.sharedStore->location())},
             {"recovery", "retrying every 5s"}});
    } else if (ok && !wasSynced) {
        log(DiagnosticLevel::info, DiagnosticEvent::degraded,
            "rules are being enforced again \xE2\x80\x94 shared directory became writable",
            {{"rules_total", std::to_string(rules_.size())}});
    }
    if (!extensionSynced_) startResync();
}

// At most one retry is pending at a time, however many edits fail meanwhile.
void RuleStore::startResync() {
    if (resyncRunning_) return;
    resyncRunning_ = true;
    // The timer holds only a weak reference, so if it fires after the store is gone the lock fails
    // and nothing happens.
    services_.dispatcher->mainQueue()->after(resyncInterval, [weak = std::weak_ptr<RuleStore*>(self_)] {
        if (const auto self = weak.lock()) (*self)->resync();
    });
}

void RuleStore::resync() {
    // Cleared first, since startResync below would otherwise return at its guard and the retries
    // would end after one attempt.
    resyncRunning_ = false;
    // A later edit's write got through meanwhile.
    if (extensionSynced_) return;
    // Exports the author as it is now, so edits made meanwhile are included.
    const bool ok = writeDocument();
    if (!ok) judgeObstacle();
    setExtensionSynced(ok);
    if (!ok) {
        startResync();
        return;
    }
    log(DiagnosticLevel::info, DiagnosticEvent::degraded,
        "rules are being enforced again \xE2\x80\x94 shared directory became writable",
        {{"rules_total", std::to_string(rules_.size())}, {"recovered_by", "background retry"}});
}

// The decisions derived from the list are rebuilt before the signal, so a listener never sees new
// rules with old decisions. Unlike the setters below, it emits even when the list is unchanged.
void RuleStore::setRules(std::vector<StoredRule> rules) {
    rules_ = std::move(rules);
    appDecisions_ = AppDecisions(rules_);
    emit rulesChanged();
}

void RuleStore::setExtensionSynced(bool synced) {
    if (synced == extensionSynced_) return;
    extensionSynced_ = synced;
    emit extensionSyncedChanged();
}

QString RuleStore::notEnforcedDetail() const {
    return QString::fromStdString(notEnforcedExplanation(obstacle_, services_.sharedStore->location()));
}

// The explanation shown to the user is computed from obstacle_ on demand, so its change signal has
// to come from here.
void RuleStore::judgeObstacle() {
    const auto obstacle = rulesWriteObstacle(services_.sharedStore->location(), AccountCredentials::ofThisProcess());
    if (obstacle == obstacle_) return;
    obstacle_ = obstacle;
    emit notEnforcedDetailChanged();
}

// Updates the field and tells listeners, nothing more: the author and the document on disk are
// left for the caller to bring in line.
void RuleStore::setDefaultPolicyField(nerit::DefaultPolicyKind policy) {
    if (policy == defaultPolicy_) return;
    defaultPolicy_ = policy;
    emit defaultPolicyChanged();
}

void RuleStore::setDropped(int dropped) {
    if (dropped == droppedUnenforceableRules_) return;
    droppedUnenforceableRules_ = dropped;
    emit droppedUnenforceableRulesChanged();
}

void RuleStore::log(DiagnosticLevel level, DiagnosticEvent event, std::string message, DiagnosticFields fields) {
    AppDiagnostics::log(*services_.log, level, event, std::move(message), std::move(fields));
}

std::string RuleStore::sharedRulesPath() const {
    return (services_.sharedStore->location().directory / shared::SharedStore::rulesFileName).string();
}

}  // namespace brackenfold::app
