/*
 * Drives the inspector over a view model and rule store fed by a test feed, and checks both what
 * it shows and what its decisions do. Published snapshots rebuild the view model's groups, which
 * the inspector follows, and confirmed decisions travel back through the store. The block test
 * also loads the shared rule text into a firewall engine, so that a block counts only if the
 * engine denies the endpoint. After a publish or a carried-out decision the dispatcher runs until
 * idle before the rebuilt state is read.
 */
#include "app/monitor/inspector/inspector_model.hpp"

#include <gtest/gtest.h>

#include "app/monitor/monitor_test_feed.hpp"
#include "app/services/live/live_test_support.hpp"
#include "app/services/rules/rules_test_support.hpp"
#include "core/ffi/nerit_firewall.hpp"

namespace brackenfold::app {
namespace {

using testing::flow;

constexpr std::int64_t startMs = 1'741'940'813'000;

shared::SharedFlow connection(std::uint64_t id, std::string host, std::string ip, std::int64_t lastSeenMs) {
    return flow({.id = id,
                 .processName = "mail",
                 .signingId = "org.example.mail",
                 .host = std::move(host),
                 .ip = std::move(ip),
                 .lastSeenMs = lastSeenMs,
                 .state = "allowed"});
}

class InspectorModelTest : public ::testing::Test {
protected:
    // The inspector is attached before the first snapshot, so it sees that snapshot arrive as a
    // change. Each test therefore starts with a connection already shown, although nothing was
    // selected by hand.
    InspectorModelTest() {
        inspector.setViewModel(&viewModel);
        publish();
    }

    // Each time with news, so that the groups are built again.
    void publish() {
        lastSeenMs += 2'000;
        feed.publish({connection(1, "mail.example.com", "192.0.2.10", lastSeenMs),
                      connection(2, "cdn.example.net", "192.0.2.11", lastSeenMs)});
        world.dispatcher->runUntilIdle();
    }

    // Builds a fresh engine on every call, with a default that allows. A Deny can therefore come
    // only from the imported rules, and no earlier call influences the answer.
    nerit::VerdictKind verdict(const std::string& hostName, const std::string& address) {
        nerit::NeritFirewall engine(nerit::DefaultPolicyKind::SilentAllow);
        EXPECT_TRUE(engine.import_rules(world.sharedText()));
        return engine.evaluate({.flow_id = 1,
                                .signing_id = "org.example.mail",
                                .remote_host = hostName,
                                .remote_ip = address,
                                .remote_port = 443,
                                .proto = nerit::ProtoKind::Tcp});
    }

    // Read by the view model from its construction on.
    std::int64_t nowMs = startMs;
    // The order of these members matters: the store comes from the world, the view model points to
    // the store, and the inspector follows the view model. Destruction runs in reverse, so nothing
    // outlives what it points to.
    testing::RulesWorld world;
    std::unique_ptr<RuleStore> rules = world.makeStore();
    testing::SnapshotFeed feed;
    MonitorViewModel viewModel{{.subscribeToFeed = feed.subscription(),
                                .ruleStore = rules.get(),
                                .dispatcher = world.dispatcher,
                                .now = [this] { return nowMs; }}};
    InspectorModel inspector;
    // Runs ahead of nowMs, by 2 s for each publish, so a test about ages first sets nowMs from it.
    std::int64_t lastSeenMs = startMs;
};

// A missing key gives an empty string, so a comparison fails with a readable difference.
QString factValue(const QVariantMap& connection, const QString& key) {
    for (const QVariant& fact : connection.value("facts").toList()) {
        if (fact.toMap().value("key").toString() == key) return fact.toMap().value("value").toString();
    }
    return {};
}

TEST_F(InspectorModelTest, LastSeenAgesWhileTheSameSnapshotRepeats) {
    ASSERT_EQ(inspector.mode(), "connection");
    nowMs = lastSeenMs;
    feed.republish();
    EXPECT_EQ(factValue(inspector.connection(), "Last seen"), "just now");

    // The filter stopped: its last snapshot comes again and again, older each time.
    nowMs = lastSeenMs + 90'000;
    // 90 s is one and a half minutes, and the text counts whole minutes only, hence "1m ago".
    feed.republish();
    EXPECT_EQ(factValue(inspector.connection(), "Last seen"), "1m ago");
}

TEST_F(InspectorModelTest, DismissEmptiesThePanelUntilTheNextSelection) {
    ASSERT_EQ(inspector.mode(), "connection");
    inspector.dismiss();
    EXPECT_EQ(inspector.mode(), "empty");
    publish();
    EXPECT_EQ(inspector.mode(), "empty") << "the next snapshot selects nothing on the user's behalf";
    EXPECT_EQ(viewModel.selectedID(), std::nullopt);

    // An explicit selection ends the dismissal. The second dismissal then shows that an
    // application is cleared as lastingly as a connection.
    viewModel.setSelectedAppID("org.example.mail");
    EXPECT_EQ(inspector.mode(), "application");
    inspector.dismiss();
    publish();
    EXPECT_EQ(inspector.mode(), "empty");

    viewModel.setSelectedID(viewModel.groups().front().flows.back().id);
    EXPECT_EQ(inspector.mode(), "connection");
}

TEST_F(InspectorModelTest, CancelLeavesTheRulesAlone) {
    inspector.requestBlock();
    ASSERT_TRUE(inspector.hasPending());
    inspector.cancel();
    EXPECT_FALSE(inspector.hasPending());
    // Confirming after a cancel must find no decision left to carry out.
    inspector.confirm();
    EXPECT_TRUE(rules->rules().empty());
}

TEST_F(InspectorModelTest, AConfirmedBlockIsPublishedShownAndEnforced) {
    viewModel.setSelectedID(viewModel.groups().front().flows.back().id);
    ASSERT_EQ(inspector.connection().value("title").toString(), "mail.example.com");
    inspector.requestBlock();
    EXPECT_EQ(inspector.pendingView().value("title").toString(), "Block mail.example.com?");
    inspector.confirm();
    EXPECT_FALSE(inspector.hasPending());
    world.dispatcher->runUntilIdle();
    EXPECT_TRUE(inspector.connection().value("isBlocked").toBool());
    EXPECT_EQ(inspector.connection().value("inForceLine").toString(), "Blocked \u2014 mail.example.com");
    EXPECT_EQ(verdict("mail.example.com", "192.0.2.10"), nerit::VerdictKind::Deny);
    // The same application's other site stays allowed, which shows that the first block covers one
    // site and not the whole application.
    EXPECT_EQ(verdict("cdn.example.net", "192.0.2.11"), nerit::VerdictKind::Allow);

    // The decision keeps its target whatever is selected when it is confirmed.
    inspector.requestBlockApp();
    viewModel.setSelectedAppID("org.example.other");
    inspector.confirm();
    world.dispatcher->runUntilIdle();
    ASSERT_FALSE(viewModel.groups().empty());
    EXPECT_EQ(viewModel.groups().front().decision, false) << "the view model rebuilt with the app-wide block";
    // This endpoint was allowed above, so only the application-wide block can have changed the
    // answer, even though another application was selected at confirmation.
    EXPECT_EQ(verdict("cdn.example.net", "192.0.2.11"), nerit::VerdictKind::Deny);
}

}  // namespace
}  // namespace brackenfold::app
