/*
 * Stands between the rule store and the rules screen, giving the store's state as text and passing
 * the screen's edits back. The watched store signals all lead to `follow`, which applies the whole
 * rule list again and has the screen read anew. Edits go to the store; the list held here changes
 * in `follow` alone. The flag for the lockdown question lives in this object, between the request
 * and its answer.
 */
#include "app/records/rules/rules_screen_model.hpp"

#include <algorithm>

#include "app/records/rules/rules_screen_texts.hpp"

namespace brackenfold::app {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

RulesScreenModel::RulesScreenModel(QObject* parent) : QObject(parent), rules_(this) {}

// Delegating first means `rules_` exists before `setStore` fills it.
RulesScreenModel::RulesScreenModel(RuleStore& store, QObject* parent) : RulesScreenModel(parent) { setStore(&store); }

void RulesScreenModel::setStore(RuleStore* store) {
    if (store == store_) return;
    // Without this, signals of the previous store would go on triggering `follow` for the new one.
    for (const auto& link : links_) disconnect(link);
    links_.clear();
    store_ = store;
    if (store_) {
        // The braced list has a single element type, so a signal added here must have the same
        // signature as the others.
        for (const auto signal : {&RuleStore::rulesChanged, &RuleStore::losslessChanged,
                                  &RuleStore::rulesFileRejectedChanged, &RuleStore::rejectedFileKeptAtChanged,
                                  &RuleStore::defaultPolicyChanged, &RuleStore::droppedUnenforceableRulesChanged,
                                  &RuleStore::extensionSyncedChanged, &RuleStore::notEnforcedDetailChanged}) {
            links_ << connect(store_, signal, this, &RulesScreenModel::follow);
        }
    }
    // Needed besides the connections: a store's present rules would otherwise appear only at its
    // next signal, and a null store would leave the old rows standing. `storeChanged` comes after,
    // when the list already matches.
    follow();
    emit storeChanged();
}

void RulesScreenModel::follow() {
    const bool wasShown = confirmationShown();
    // Rows before the signal: `coverageStatement` reads `rules_`, so a screen asking again on
    // `changed` gets the text for the new list.
    rules_.apply(store_ ? store_->rules() : std::vector<StoredRule>());
    emit changed();
    if (confirmationShown() != wasShown) emit confirmationChanged();
}

QString RulesScreenModel::rejectedBody() const {
    // Without a store the banner is worded as for a store that kept no file.
    return text(rules_screen::rejectedBannerBody(store_ ? store_->rejectedFileKeptAt() : std::nullopt));
}

QString RulesScreenModel::droppedTitle() const { return text(rules_screen::droppedRulesTitle(droppedRules())); }

QString RulesScreenModel::coverageStatement() const { return text(rules_screen::coverageStatement(rules_.rules())); }

nerit::DefaultPolicyKind RulesScreenModel::defaultPolicy() const {
    // With no store the posture texts are those of silent allow, the policy that `turnOffLockdown`
    // sets.
    return store_ ? store_->defaultPolicy() : nerit::DefaultPolicyKind::SilentAllow;
}

QString RulesScreenModel::postureTitle() const { return text(rules_screen::postureLook(defaultPolicy()).title); }
QString RulesScreenModel::postureDescription() const {
    return text(rules_screen::postureLook(defaultPolicy()).description);
}
QString RulesScreenModel::postureSymbol() const { return text(rules_screen::postureLook(defaultPolicy()).symbol); }
QString RulesScreenModel::postureTint() const { return text(rules_screen::postureLook(defaultPolicy()).tint); }

void RulesScreenModel::deleteRule(const QString& ruleId) {
    if (!store_) return;
    const std::string id = ruleId.toStdString();
    const auto& rules = store_->rules();
    // Looked up in the store's current list, so an id whose rule has gone in the meantime deletes
    // nothing.
    const auto found = std::find_if(rules.begin(), rules.end(), [&](const StoredRule& rule) { return rule.id() == id; });
    // A copy: the store replaces its list while it deletes.
    if (found != rules.end()) store_->deleteRule(StoredRule(*found));
}

void RulesScreenModel::requestLockdown() {
    // Only opens the question; the policy is untouched until `confirmLockdown`.
    if (editable() && !lockdown()) setConfirming(true);
}

void RulesScreenModel::cancelLockdown() { setConfirming(false); }

void RulesScreenModel::confirmLockdown() {
    if (store_) store_->setDefaultPolicy(nerit::DefaultPolicyKind::SilentDeny);
    // Outside the check for a store, so the question closes even when there is none to change.
    setConfirming(false);
}

void RulesScreenModel::turnOffLockdown() {
    // Withdraws a question still open, so that it can't be left standing once the policy is back
    // to allow.
    setConfirming(false);
    if (store_) store_->setDefaultPolicy(nerit::DefaultPolicyKind::SilentAllow);
}

void RulesScreenModel::setConfirming(bool confirming) {
    // Repeated calls, such as a cancel with no question open, emit nothing.
    if (confirming == confirmingLockdown_) return;
    confirmingLockdown_ = confirming;
    emit confirmationChanged();
}

}  // namespace brackenfold::app
