/*
 * Puts the model over real stores rather than fakes: each test writes a rules document into a
 * directory, has a store made there, and builds a RulesScreenModel on that store. Actions then go
 * in through the model's invokable methods or straight into the store, and the checks read both
 * sides, so a change has to travel through the store and come back by its signals. In each test
 * the store is declared before the model, so the model is destroyed first. The fixture's worlds
 * outlive both.
 */
#include "app/records/rules/rules_screen_model.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/services/rules/rules_test_support.hpp"

namespace brackenfold::app {
namespace {

using namespace app::testing;
using nerit::DefaultPolicyKind;

// Valid JSON whose two rules do not both come through: the tests expect one row and lossless()
// false, while the document as a whole is not refused. That makes it a different read-only case
// from text that cannot be parsed.
const std::string lossyDocument =
    R"({"default":"SilentAllow","rules":[)"
    R"({"process":{"Signature":"com.example.app"},"scope":"AnyEndpoint","action":"Deny"},)"
    R"({"process":{"Unknown":null},"scope":"AnyEndpoint","action":"Allow"}]})";

class RulesScreenModelTest : public ::testing::Test {
protected:
    // A store on a directory of its own: a store writes its mirror, which the
    // next store there would load instead.
    std::unique_ptr<RuleStore> storeWith(const std::string& document) {
        // Each call adds a new world, so a test can hold several stores at once, or loop over
        // documents, without one store loading what another wrote.
        worlds_.push_back(std::make_unique<RulesWorld>());
        worlds_.back()->writeShared(document);
        return worlds_.back()->makeStore();
    }
    // The world of the latest storeWith() call. Call storeWith() first, since back() on an empty
    // vector is undefined.
    RulesWorld& lastWorld() { return *worlds_.back(); }

    // Destroyed after the test body has ended, hence after the stores that work in these
    // directories. The pointers keep each world at one address while the vector grows, so a
    // reference from lastWorld() survives a later storeWith().
    std::vector<std::unique_ptr<RulesWorld>> worlds_;
};

enum class Press { request, cancel, confirm, turnOff };

// One row of the table: the posture written in the document, the presses in order, and what must
// hold after the last of them. Nothing is checked between presses, so an intermediate state needs
// a row of its own.
struct LockdownCase {
    const char* name;
    DefaultPolicyKind initial;
    std::vector<Press> presses;
    bool confirming;
    DefaultPolicyKind after;
};

class LockdownConfirmation : public RulesScreenModelTest, public ::testing::WithParamInterface<LockdownCase> {};

TEST_P(LockdownConfirmation, PressesLeaveThePanelAndThePosture) {
    // The single rule is an ordinary one the store understands, so the set is editable and only
    // the posture and the presses decide the outcome.
    const auto store = storeWith(coreExport({signature("com.example.a", any(), true)}, GetParam().initial));
    RulesScreenModel model(*store);
    EXPECT_FALSE(model.confirmingLockdown());
    for (const Press press : GetParam().presses) {
        switch (press) {
            case Press::request:
                model.requestLockdown();
                break;
            case Press::cancel:
                model.cancelLockdown();
                break;
            case Press::confirm:
                model.confirmLockdown();
                break;
            case Press::turnOff:
                model.turnOffLockdown();
                break;
        }
    }
    // The two getters differ only when the set is not editable. Here it is, so one expected value
    // serves both.
    EXPECT_EQ(model.confirmingLockdown(), GetParam().confirming);
    EXPECT_EQ(model.confirmationShown(), GetParam().confirming);
    // The posture is read from the store and again through the model, which would catch a model
    // that shows Lockdown without having asked the store for it.
    EXPECT_EQ(store->defaultPolicy(), GetParam().after);
    EXPECT_EQ(model.lockdown(), GetParam().after == DefaultPolicyKind::SilentDeny);
}

// The longest row starts at Ask: request opens the panel, confirm sets SilentDeny and closes it,
// and turnOff sets SilentAllow. Turning Lockdown off therefore ends in Monitoring and does not
// restore the Ask it began with. Under SilentDeny a request opens nothing, as the posture is
// already the one it would confirm. The lambda turns each name into a test name, so names must be
// unique and hold only characters googletest accepts.
INSTANTIATE_TEST_SUITE_P(
    Presses, LockdownConfirmation,
    ::testing::Values(
        LockdownCase{"OpeningChangesNothingYet", DefaultPolicyKind::SilentAllow, {Press::request}, true,
                     DefaultPolicyKind::SilentAllow},
        LockdownCase{"CancelLeavesMonitoring", DefaultPolicyKind::SilentAllow, {Press::request, Press::cancel}, false,
                     DefaultPolicyKind::SilentAllow},
        LockdownCase{"CancelThenOpenAgain", DefaultPolicyKind::SilentAllow,
                     {Press::request, Press::cancel, Press::request}, true, DefaultPolicyKind::SilentAllow},
        LockdownCase{"ConfirmEnablesLockdownAndCloses", DefaultPolicyKind::SilentAllow,
                     {Press::request, Press::confirm}, false, DefaultPolicyKind::SilentDeny},
        LockdownCase{"TurnOffNeedsNoConfirmation", DefaultPolicyKind::SilentDeny, {Press::turnOff}, false,
                     DefaultPolicyKind::SilentAllow},
        LockdownCase{"UnderLockdownThereIsNothingToConfirm", DefaultPolicyKind::SilentDeny, {Press::request}, false,
                     DefaultPolicyKind::SilentDeny},
        LockdownCase{"FromAskOnThenOffGivesMonitoring", DefaultPolicyKind::Ask,
                     {Press::request, Press::confirm, Press::turnOff}, false, DefaultPolicyKind::SilentAllow},
        LockdownCase{"AskOffersLockdown", DefaultPolicyKind::Ask, {Press::request}, true, DefaultPolicyKind::Ask}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Ask shares its title with Monitoring, so only the symbol, tint and description tell them apart.
// It must also not count as Lockdown, which is SilentDeny alone.
TEST_F(RulesScreenModelTest, AskShowsItsOwnLookUntilChanged) {
    const auto store = storeWith(coreExport({}, DefaultPolicyKind::Ask));
    RulesScreenModel model(*store);
    ASSERT_EQ(store->defaultPolicy(), DefaultPolicyKind::Ask);
    EXPECT_EQ(model.postureTitle(), "Apps with no rule are allowed");
    EXPECT_EQ(model.postureSymbol(), "questionmark.circle.fill");
    EXPECT_EQ(model.postureTint(), "amber");
    EXPECT_FALSE(model.lockdown());
}

TEST_F(RulesScreenModelTest, ANotEditableRuleSetOffersNoLockdownAndHidesAnOpenConfirmation) {
    // The two ways to lose editing: a document read with losses, and one refused outright.
    for (const std::string& document : {lossyDocument, std::string("{\"default\": garbage")}) {
        const auto store = storeWith(document);
        RulesScreenModel model(*store);
        EXPECT_FALSE(model.editable()) << document;
        model.requestLockdown();
        EXPECT_FALSE(model.confirmingLockdown()) << document;
        // Confirming with no confirmation open must be harmless too, because the method can be
        // called without the button being visible.
        model.confirmLockdown();
        // Only SilentDeny is ruled out, so the check does not depend on which posture a refused
        // document leaves behind.
        EXPECT_NE(store->defaultPolicy(), DefaultPolicyKind::SilentDeny) << document;
    }
}

// The two flags are independent. A lossy document is not rejected, and a rejected one still counts
// as lossless, so editable() has to test both.
TEST_F(RulesScreenModelTest, TheFlagsAndTheirTextsFollowTheStore) {
    const auto lossy = storeWith(lossyDocument);
    RulesScreenModel readOnly(*lossy);
    EXPECT_FALSE(readOnly.lossless());
    EXPECT_FALSE(readOnly.rulesFileRejected());
    EXPECT_EQ(readOnly.ruleCount(), 1);

    const auto refused = storeWith("not a rules document");
    // Read right after the second storeWith(), so lastWorld() is the refused store's directory and
    // not the lossy one's.
    const fs::path keptAt = lastWorld().sharedDirectory() / "rules.json.rejected";
    RulesScreenModel rejected(*refused);
    EXPECT_TRUE(rejected.rulesFileRejected());
    EXPECT_TRUE(rejected.lossless());
    EXPECT_EQ(rejected.ruleCount(), 0);
    EXPECT_TRUE(rejected.rejectedBody().contains("rules.json.rejected"));
    QSignalSpy changed(&rejected, &RulesScreenModel::changed);
    // The first change after a refusal. Before it the banner can only give the name the text will
    // be kept under; afterwards it gives the full path, and the new rule is the only row.
    refused->add(signature("com.example.a", any(), true));
    // A lower bound, because one add may publish more than one value.
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(rejected.ruleCount(), 1);
    EXPECT_TRUE(rejected.rejectedBody().contains(QString::fromStdString(keptAt.string())));
}

TEST_F(RulesScreenModelTest, TheCoverageStatementFollowsAllowRulesOnly) {
    const auto store = storeWith(coreExport({}));
    RulesScreenModel model(*store);
    // Opened before any rule is added, so the last check shows that the statement can change under
    // an open confirmation without closing it.
    model.requestLockdown();
    EXPECT_TRUE(model.coverageStatement().contains("no Allow rules"));
    store->add(signature("com.example.blocked", any(), false));
    EXPECT_TRUE(model.coverageStatement().contains("no Allow rules"));
    store->add(signature("com.example.a", host("example.com"), true));
    EXPECT_TRUE(model.coverageStatement().contains("1 Allow rule."));
    store->add(family("org.example.suite", port(443), true));
    EXPECT_TRUE(model.coverageStatement().contains("2 Allow rules."));
    EXPECT_TRUE(model.confirmingLockdown());
}

TEST_F(RulesScreenModelTest, TheListChangesRowByRowWithoutAReset) {
    const auto store = storeWith(coreExport({signature("com.example.a", any(), true),
                                             signature("com.example.b", host("example.com"), false),
                                             family("org.example.suite", port(443), true)}));
    RulesScreenModel model(*store);
    RuleListModel& list = *model.rules();
    ASSERT_EQ(list.rowCount(), 3);
    // The spies are attached after the list is first filled, so they count only later changes.
    // Counts add up over the test: the final zero resets covers the delete, the move and the
    // insert together.
    QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&list, &QAbstractItemModel::rowsMoved);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);

    // Row 1 is com.example.b. Taking the id from the row itself keeps the test free of the id
    // format. The rows left are a, then the suite family.
    model.deleteRule(list.data(list.index(1), RuleListModel::RuleIdRole).toString());
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(list.rowCount(), 2);
    EXPECT_EQ(store->rules().size(), 2u);

    // The same process and scope with the other action: the store moves it
    // to the end, and the row follows with its new action.
    store->add(signature("com.example.a", any(), false));
    // The rows go from a, suite to suite, a, so row 1 is now the signature rule. Its kind label
    // confirms this, since the family row would read differently.
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(list.data(list.index(1), RuleListModel::AllowRole).toBool());
    EXPECT_EQ(list.data(list.index(1), RuleListModel::KindLabelRole).toString(), "This process only");

    store->add(signature("com.example.c", ip("2001:db8::1"), true));
    // A process the list does not hold yet is appended, at row 2, instead of replacing a row.
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(list.data(list.index(2), RuleListModel::ScopeTextRole).toString(), "2001:db8::1");
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(model.ruleCount(), 3);
}

TEST_F(RulesScreenModelTest, AnIdNoRuleHasDeletesNothing) {
    const auto store = storeWith(coreExport({signature("com.example.a", any(), true)}));
    RulesScreenModel model(*store);
    // The id names a process that no rule in the set has, so the one existing rule must survive.
    model.deleteRule(QStringLiteral("sig:com.example.zzz|any"));
    EXPECT_EQ(store->rules().size(), 1u);
}

}  // namespace
}  // namespace brackenfold::app
