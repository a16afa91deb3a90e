/*
 * Checks the decision row and the block and unblock confirmations, first over a fake rule list and
 * last over a real store and engine. The fake records what a change adds and deletes, so most
 * cases build the controls, apply a change and compare the records with the expected rules. The
 * group's decision is set by hand and not derived from the list, so each test must choose the two
 * to suit its case.
 */
#include "app/monitor/inspector/app_decision_controls.hpp"

#include <gtest/gtest.h>

#include "app/monitor/inspector/inspector_test_support.hpp"
#include "app/services/rules/rules_test_support.hpp"
#include "core/ffi/nerit_firewall.hpp"

namespace brackenfold::app {
namespace {

using namespace testing;

const std::string mailId = "org.example.mail";

// An empty identifier makes the group unsigned, which the cases without an identity rely on.
AppGroupVM mail(std::optional<bool> decision, std::string bundleId = mailId) {
    AppGroupVM group = application(std::move(bundleId));
    group.decision = decision;
    return group;
}

TEST(AppStateRow, FollowsTheAppWideDecision) {
    // No rules are listed, so the blocked row shows the plain note without exceptions.
    FakeRules rules;
    const struct {
        std::optional<bool> decision;
        AppStateRow row;
    } cases[] = {
        {std::nullopt, {"No app rule", "ink2", "panel2", false, "Decided per connection."}},
        {false, {"Blocked", "coral", "coralDim", true, "Every connection this app makes is blocked."}},
        {true, {"Allowed", "teal", "tealDim", true, "Allowed app-wide."}},
    };
    for (const auto& c : cases) EXPECT_EQ(appStateRow(mail(c.decision), rules), c.row);
}

TEST(AppStateRow, ABlockedAppNamesTheSitesItsAllowsStillLetThrough) {
    FakeRules rules;
    // Five rules, two of them named: the first is a block, the third belongs to another
    // application, and the allow on port 25 has no destination text. A family rule and a rule on
    // the exact identifier both count, and the names follow list order.
    rules.list = {family(mailId, any(), false), family(mailId, host("mail.example.com"), true),
                  signature("org.example.other", host("other.example"), true), signature(mailId, port(25), true),
                  signature(mailId, ip("192.0.2.10"), true)};
    EXPECT_EQ(appStateRow(mail(false), rules).note,
              "Every connection this app makes is blocked, except to mail.example.com and 192.0.2.10, which your "
              "allow rules let through.");
}

TEST(AppDecisionControls, EnableWhatCanBeStored) {
    // Blocking is refused only where it would change nothing or cannot be stored: an existing
    // app-wide block, read-only rules, or no identity. Unblocking depends on the last two alone.
    const struct {
        const char* what;
        AppGroupVM group;
        bool writable;
        bool blockEnabled;
        bool unblockEnabled;
        bool unsignedNote;
    } cases[] = {
        {"blocked app-wide", mail(false), true, false, true, false},
        {"no app rule", mail(std::nullopt), true, true, true, false},
        {"allowed app-wide", mail(true), true, true, true, false},
        {"read-only", mail(std::nullopt), false, false, false, false},
        {"unsigned", mail(std::nullopt, ""), true, false, false, true},
    };
    for (const auto& c : cases) {
        FakeRules rules;
        // Stands for a rule set that cannot be written back in full; both buttons must go off even
        // though the group is signed.
        rules.writable = c.writable;
        const auto controls = appDecisionControls(c.group, rules);
        EXPECT_EQ(controls.blockEnabled, c.blockEnabled) << c.what;
        EXPECT_EQ(controls.unblockEnabled, c.unblockEnabled) << c.what;
        EXPECT_EQ(controls.unsignedNote.has_value(), c.unsignedNote) << c.what;
    }
}

TEST(AppDecisionControls, BlockStoresOneAppWideRuleForTheFamilyOrTheIdentifier) {
    // org.example.mail is stored as a rule on its family, mailer.app as a rule on that exact
    // identifier, and without an identifier nothing is added.
    const struct {
        std::string bundleId;
        std::vector<StoredRule> added;
    } cases[] = {
        {mailId, {family(mailId, any(), false)}},
        {"mailer.app", {signature("mailer.app", any(), false)}},
        {"", {}},
    };
    for (const auto& c : cases) {
        FakeRules rules;
        const auto controls = appDecisionControls(mail(std::nullopt, c.bundleId), rules);
        EXPECT_EQ(controls.block.title, "Block all of Mail?");
        EXPECT_EQ(controls.block.confirmLabel, "Block app");
        EXPECT_TRUE(controls.block.destructive);
        // Applying the change shows the rule that is really written, not just the wording of the
        // dialog.
        controls.block.change.apply(rules);
        EXPECT_EQ(rules.added, c.added) << c.bundleId;
    }
}

TEST(AppDecisionControls, UnblockRemovesBlockRulesOnlyAndSaysWhatStillBlocks) {
    const auto appBlock = signature(mailId, any(), false);
    const auto siteBlock = signature(mailId, host("ads.example"), false);
    const auto siteAllow = signature(mailId, host("mail.example.com"), true);
    // A family rule limited to one site: it must be removed like the application's own blocks, and
    // it brings in the sentence about the other programs.
    const auto familyBlock = family(mailId, suffix("tracker.example"), false);
    const auto otherBlock = signature("org.example.other", any(), false);
    const auto familyAllow = family(mailId, any(), true);
    const std::string removes =
        "This removes every block for Mail \xE2\x80\x94 the app-wide block and any per-site blocks. Your allow "
        "rules for it stay.";
    // The two Lockdown rows differ only in the family's allow. Without it no rule is left once the
    // block is gone, so the message warns that the posture still blocks; with it an app-wide rule
    // remains and the warning is left out.
    const struct {
        const char* what;
        std::vector<StoredRule> list;
        nerit::DefaultPolicyKind posture;
        std::vector<StoredRule> deleted;
        std::string message;
    } cases[] = {
        {"own blocks", {appBlock, siteAllow, siteBlock, otherBlock}, nerit::DefaultPolicyKind::SilentAllow,
         {appBlock, siteBlock}, removes},
        {"a family's block", {familyBlock, siteAllow}, nerit::DefaultPolicyKind::SilentAllow, {familyBlock},
         removes + " The block on the whole org.example.mail.* family goes too, so the other programs in it are no "
                   "longer blocked by that rule."},
        {"under Lockdown", {appBlock}, nerit::DefaultPolicyKind::SilentDeny, {appBlock},
         removes + " Lockdown is on, so connections of Mail that no allow rule covers stay blocked."},
        {"under Lockdown with an app-wide allow", {appBlock, familyAllow}, nerit::DefaultPolicyKind::SilentDeny,
         {appBlock}, removes},
        {"nothing blocked", {siteAllow}, nerit::DefaultPolicyKind::SilentAllow, {},
         "None of your rules blocks Mail, so there is nothing to remove."},
    };
    for (const auto& c : cases) {
        FakeRules rules;
        rules.list = c.list;
        rules.posture = c.posture;
        // Every row says the application is blocked, even the one without a block rule, because
        // the removals come from the list and not from the decision.
        const auto controls = appDecisionControls(mail(false), rules);
        EXPECT_EQ(controls.unblock.title, "Unblock all of Mail?") << c.what;
        EXPECT_EQ(controls.unblock.message, c.message) << c.what;
        EXPECT_FALSE(controls.unblock.destructive) << c.what;
        controls.unblock.change.apply(rules);
        // The removals keep the order of the list: in the first row the app-wide block comes
        // before the site's, and the allow between them is passed over.
        EXPECT_EQ(rules.deleted, c.deleted) << c.what;
        // Lifting a block must never store an allow in its place.
        EXPECT_TRUE(rules.added.empty()) << c.what;
    }
}

TEST(AppDecisionControls, UnblockInTheStoreLeavesAllowsAndSiblingsAlone) {
    RulesWorld world;
    auto store = world.makeStore();
    RuleStoreRules rules(*store);
    const auto siteAllow = signature(mailId, host("mail.example.com"), true);
    // This identifier lies inside the org.example.mail family, but the rule names the helper
    // alone, so unblocking Mail must not take it along.
    const auto siblingBlock = signature("org.example.mail.helper", any(), false);
    store->add(family(mailId, any(), false));
    store->add(siteAllow);
    store->add(siblingBlock);
    // Only the family's block goes; the allow for the site and the helper's own block remain, in
    // the order they were added.
    appDecisionControls(mail(false), rules).unblock.change.apply(rules);
    EXPECT_EQ(store->rules(), (std::vector<StoredRule>{siteAllow, siblingBlock}));

    // The engine allows by default, so a denial below can come only from an imported rule, which
    // shows that the helper's block also survives in the text the engine reads.
    nerit::NeritFirewall engine(nerit::DefaultPolicyKind::SilentAllow);
    ASSERT_TRUE(engine.import_rules(world.sharedText()));
    EXPECT_EQ(engine.evaluate({.flow_id = 1,
                               .signing_id = "org.example.mail.helper",
                               .remote_ip = "192.0.2.10",
                               .remote_port = 443,
                               .proto = nerit::ProtoKind::Tcp}),
              nerit::VerdictKind::Deny);
}

}  // namespace
}  // namespace brackenfold::app
