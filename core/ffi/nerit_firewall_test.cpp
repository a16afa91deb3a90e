/*
 * Drives the firewall through its public calls and checks verdicts, live flows, staged history,
 * rule import and export, DNS labelling and the blocklist. Most tests follow one path: evaluate
 * judges a flow and tracks it, record_flow_stats reports its closure, and drain_history or
 * monitor_snapshot shows what was kept. The fixture gives each test its own firewall on a manual
 * clock, so ages and timestamps move only when a test advances it. A drain empties the staged
 * rows, so a test that drains twice sees only what was retired in between. The last test swaps in
 * a store that throws, to check what evaluate answers when tracking fails.
 */
#include "core/ffi/nerit_firewall.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <new>

#include "core/dns/dns_test_message.hpp"
#include "core/store/in_memory_flow_store.hpp"

namespace nerit {
namespace {

using namespace std::chrono_literals;

// A fixed start makes timestamps exact: a flow first seen before the clock is advanced must report
// this very millisecond value.
const flow::Instant kStart = flow::from_unix_ms(1'700'000'000'000);

// The defaults describe a flow that carries its own host. Pass std::nullopt as the host to get one
// without a name, which the labelling tests need. The port is fixed at 443, so a rule scoped to
// that port covers each flow built here; team_id and apple_signed stay absent.
FlowInfo flow_info(std::uint64_t id, std::string signing_id = "com.example.app",
                   std::optional<std::string> host = "example.com", std::string ip = "192.0.2.10") {
    return FlowInfo{
        .flow_id = id,
        .pid = 42,
        .process_name = "App",
        .bundle_id = "com.example.bundle",
        .signing_id = std::move(signing_id),
        .path = "/usr/bin/app",
        .remote_host = std::move(host),
        .remote_ip = std::move(ip),
        .remote_port = 443,
        .proto = ProtoKind::Tcp,
    };
}

RuleSpec rule(std::string signing_id, RuleScope scope, ActionKind action) {
    return RuleSpec{{ProcessIdentityKind::Signature{std::move(signing_id)}}, std::move(scope), action};
}

// Keeps the order of the snapshots. The monitor promises none, so compare more than one id without
// regard to order.
std::vector<std::uint64_t> ids_of(const std::vector<FlowSnapshot>& snapshots) {
    std::vector<std::uint64_t> ids;
    for (const FlowSnapshot& snapshot : snapshots) ids.push_back(snapshot.flow_id);
    return ids;
}

// Members are initialised in declaration order, so the clock must stay above the firewall, whose
// initialiser reads the pointer. Both hold the same clock, which is why advancing it here moves
// the firewall's time.
class Firewall : public testing::Test {
protected:
    std::shared_ptr<flow::ManualClock> clock = std::make_shared<flow::ManualClock>(kStart);
    NeritFirewall firewall{DefaultPolicyKind::SilentAllow, clock};
};

TEST_F(Firewall, TheDefaultPolicyAnswersWhenNoRuleDecides) {
    NeritFirewall asking(DefaultPolicyKind::Ask, clock);
    EXPECT_EQ(asking.evaluate(flow_info(1)), VerdictKind::Prompt);
    EXPECT_EQ(asking.default_policy(), DefaultPolicyKind::Ask);

    // The new policy applies from the next evaluation and is also what export writes, so flow 2 is
    // denied without a rule being added.
    asking.set_default(DefaultPolicyKind::SilentDeny);
    EXPECT_EQ(asking.evaluate(flow_info(2)), VerdictKind::Deny);
    EXPECT_EQ(asking.export_rules(), R"({"default":"SilentDeny","rules":[]})");
}

TEST_F(Firewall, ADeniedFlowIsStagedAtOnceAnAllowedOneOnClosure) {
    ASSERT_TRUE(firewall.add_rule_checked(rule("com.example.bad", RuleScope{RuleScope::AnyEndpoint{}}, ActionKind::Deny)));
    EXPECT_EQ(firewall.evaluate(flow_info(1, "com.example.bad")), VerdictKind::Deny);
    EXPECT_EQ(firewall.evaluate(flow_info(2)), VerdictKind::Allow);

    // Both flows have been judged, yet only flow 1 is here: a denial ends a flow at once, while
    // flow 2 is still open.
    const auto first = firewall.drain_history();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].flow_id, 1u);
    EXPECT_EQ(first[0].state, FlowStateKind::Denied);

    clock->advance(3s);
    // An open flow's report updates its totals without staging a row, so the drain that follows
    // must find nothing.
    firewall.record_flow_stats(2, 5000, 700, false);
    EXPECT_THAT(firewall.drain_history(), testing::IsEmpty()) << "only a closure retires an allowed flow";
    clock->advance(2s);
    firewall.record_flow_stats(2, 6000, 800, true);

    const auto second = firewall.drain_history();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].flow_id, 2u);
    EXPECT_EQ(second[0].state, FlowStateKind::Closed);
    // Byte counts are running totals, so the last report replaces the earlier one: 6000, not 5000
    // + 6000.
    EXPECT_EQ(second[0].bytes_in, 6000u);
    EXPECT_EQ(second[0].bytes_out, 800u);
    EXPECT_EQ(second[0].first_seen_ms, flow::to_unix_ms(kStart));
    // The two advances of 3 s and 2 s put the closure at 5 s; last_seen follows it while
    // first_seen stays at the start.
    EXPECT_EQ(second[0].last_seen_ms, flow::to_unix_ms(kStart + 5s));
    EXPECT_THAT(firewall.drain_history(), testing::IsEmpty());
}

// Every retired flow is one history row, however many closure reports follow.
struct RetirementCase {
    const char* name;
    bool denied;
    // Zero means that evaluate alone must produce the row, which holds for a denied flow only.
    int closure_reports;
    // With a drain between reports the staged row has already left the firewall when the next
    // report arrives, so looking for a duplicate among the staged rows would not be enough to
    // prevent a second one.
    bool drain_between_reports;
    FlowStateKind staged_state;
};
// GoogleTest prints a parameter through this operator, so a failure shows the case's name instead
// of its raw bytes.
std::ostream& operator<<(std::ostream& out, const RetirementCase& c) { return out << c.name; }


// Firewall already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class StagedOnce : public Firewall, public testing::WithParamInterface<RetirementCase> {};

TEST_P(StagedOnce, ARetiredFlowIsStagedOnce) {
    firewall.add_rule(rule("com.example.bad", RuleScope{RuleScope::AnyEndpoint{}}, ActionKind::Deny));
    firewall.evaluate(flow_info(1, GetParam().denied ? "com.example.bad" : "com.example.app"));

    std::vector<FlowSnapshot> drained;
    for (int report = 0; report < GetParam().closure_reports; ++report) {
        clock->advance(1s);
        // The total grows with each report, 100 and then 200, so a repeated closure also carries
        // new data and still must not yield another row.
        firewall.record_flow_stats(1, 100u * static_cast<unsigned>(report + 1), 10, true);
        if (GetParam().drain_between_reports) {
            // The loop keeps the returned vector alive until it ends, so its rows can be moved
            // out.
            for (FlowSnapshot& row : firewall.drain_history()) drained.push_back(std::move(row));
        }
    }
    // Collects what is still staged: the whole result when nothing was drained in the loop, and no
    // further row when the loop already took it.
    for (FlowSnapshot& row : firewall.drain_history()) drained.push_back(std::move(row));

    ASSERT_EQ(drained.size(), 1u);
    // A closure report after a denial must not turn the row into Closed: the state it was retired
    // with stands.
    EXPECT_EQ(drained[0].state, GetParam().staged_state);
}

// The last argument builds the test names. GoogleTest requires them to be unique and made of
// letters, digits or underscores, so new cases need names without spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, StagedOnce,
    testing::Values(RetirementCase{"ClosedOnce", false, 1, false, FlowStateKind::Closed},
                    RetirementCase{"ClosedTwice", false, 2, false, FlowStateKind::Closed},
                    RetirementCase{"ClosedTwiceDrainedBetween", false, 2, true, FlowStateKind::Closed},
                    RetirementCase{"DeniedOnly", true, 0, false, FlowStateKind::Denied},
                    RetirementCase{"DeniedThenClosed", true, 1, false, FlowStateKind::Denied},
                    RetirementCase{"DeniedThenClosedDrainedBetween", true, 2, true, FlowStateKind::Denied}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Flow 99 was never evaluated. Reports update flows that are already tracked; they must not create
// one, so the monitor stays empty as well.
TEST_F(Firewall, ReportsForUnknownFlowsStageNothing) {
    firewall.record_flow_stats(99, 1, 1, true);
    firewall.record_flow_sni(99, "example.com");
    EXPECT_THAT(firewall.drain_history(), testing::IsEmpty());
    EXPECT_THAT(firewall.monitor_snapshot(), testing::IsEmpty());
}

TEST_F(Firewall, StagingKeepsTheNewest100000Rows) {
    firewall.set_default(DefaultPolicyKind::SilentDeny);
    // SilentDeny stages a row per evaluation, so no closure reports are needed. The 100,001 flows
    // exceed the limit by one, which leaves ids 2 to 100,001.
    for (std::uint64_t id = 1; id <= 100'001; ++id) firewall.evaluate(flow_info(id));

    const auto drained = firewall.drain_history();
    ASSERT_EQ(drained.size(), 100'000u);
    EXPECT_EQ(drained.front().flow_id, 2u) << "the oldest row is the one dropped";
    EXPECT_EQ(drained.back().flow_id, 100'001u);
}

TEST_F(Firewall, TheMonitorKeepsRetiredFlowsForAMinute) {
    for (std::uint64_t id = 1; id <= 4; ++id) firewall.evaluate(flow_info(id));
    firewall.record_flow_stats(1, 0, 0, true);
    clock->advance(1s);
    firewall.record_flow_stats(2, 0, 0, true);
    clock->advance(1s);
    firewall.record_flow_stats(3, 0, 0, true);
    clock->advance(59s);  // flow 1 closed 61 s ago, flow 2 60 s, flow 3 59 s

    // The limit is inclusive: flow 2, at exactly 60 s, is still shown, while flow 1 is gone. Flow
    // 4 was never closed.
    EXPECT_THAT(ids_of(firewall.monitor_snapshot()), testing::UnorderedElementsAre(2u, 3u, 4u));
    clock->advance(24h);
    EXPECT_THAT(ids_of(firewall.monitor_snapshot()), testing::ElementsAre(4u)) << "live flows never age out";
}

TEST_F(Firewall, LearnedNamesLabelFlowsButNeverDecide) {
    using namespace dns::testing_support;
    Message answer;
    answer.header(1, 0x8180, 1, 1).question("Tracker.Example").record(kTypeA, kClassIn, {192, 0, 2, 7});
    // The answer must be submitted before the flows are judged, so that the name is known and
    // could have influenced the verdict.
    firewall.submit_dns_answer(answer.bytes);
    ASSERT_TRUE(
        firewall.add_rule_checked(rule("com.example.app", RuleScope{RuleScope::Host{"tracker.example"}}, ActionKind::Deny)));

    // The address has a learned name that the rule denies, yet the flow brought no host of its
    // own, so the default policy answers.
    EXPECT_EQ(firewall.evaluate(flow_info(1, "com.example.app", std::nullopt, "192.0.2.7")), VerdictKind::Allow);
    // Same address, but the flow itself names the host. The denial shows that the rule works, so
    // the Allow above is not a mistyped rule.
    EXPECT_EQ(firewall.evaluate(flow_info(2, "com.example.app", "tracker.example", "192.0.2.7")), VerdictKind::Deny);

    const auto snapshots = firewall.monitor_snapshot();
    ASSERT_EQ(snapshots.size(), 2u);
    // Both flows show the name in lower case, although the answer spelled it Tracker.Example.
    for (const FlowSnapshot& snapshot : snapshots) EXPECT_EQ(snapshot.remote_host, "tracker.example");
}

TEST_F(Firewall, ANameIsAddedOnlyToAFlowWithoutOne) {
    firewall.evaluate(flow_info(1, "com.example.app", std::nullopt));
    firewall.evaluate(flow_info(2, "com.example.app", "given.example"));
    firewall.record_flow_sni(1, "sni.example");
    firewall.record_flow_sni(2, "sni.example");
    // Flow 1 got its name from the first report, so this one comes too late; the first name stays.
    firewall.record_flow_sni(1, "later.example");

    for (const FlowSnapshot& snapshot : firewall.monitor_snapshot()) {
        EXPECT_EQ(snapshot.remote_host, snapshot.flow_id == 1 ? "sni.example" : "given.example");
    }
}

TEST_F(Firewall, BadDnsInputChangesNothing) {
    // Ten bytes, fewer than the twelve of a DNS header, so nothing can be learned from them.
    const std::vector<std::uint8_t> garbled = {0xFF, 0x00, 0x81, 0x80, 0x00, 0x01, 0x00, 0x01, 0xC0, 0x0C};
    firewall.submit_dns_answer({});
    firewall.submit_dns_answer(garbled);
    firewall.evaluate(flow_info(1, "com.example.app", std::nullopt, "192.0.2.7"));
    // at() throws on an empty snapshot, so a flow that was not tracked fails the test instead of
    // reading past the end.
    EXPECT_EQ(firewall.monitor_snapshot().at(0).remote_host, std::nullopt);
}

TEST_F(Firewall, ARejectedImportKeepsEverything) {
    ASSERT_TRUE(firewall.add_rule_checked(rule("com.example.app", RuleScope{RuleScope::Port{443}}, ActionKind::Deny)));
    firewall.load_blocklist_suffixes({"ads.example"});
    const std::string before = firewall.export_rules();

    // In turn: no text, a cut-off object, a missing rules key, a policy in the wrong case, a value
    // that is no object, and a valid document followed by more content.
    for (const char* rejected : {"", "{", R"({"default":"Ask"})", R"({"default":"ask","rules":[]})", "null",
                                 R"({"default":"Ask","rules":[]} {})"}) {
        EXPECT_FALSE(firewall.import_rules(rejected)) << rejected;
    }
    EXPECT_EQ(firewall.export_rules(), before);
    EXPECT_EQ(firewall.default_policy(), DefaultPolicyKind::SilentAllow);
    // The port 443 rule still denies, so the rules in force survived, not just their exported
    // text.
    EXPECT_EQ(firewall.evaluate(flow_info(1)), VerdictKind::Deny);

    // The keys may come in either order. This import replaces the port rule, so flow 2 falls
    // through to Ask and is prompted.
    EXPECT_TRUE(firewall.import_rules(R"({"rules":[],"default":"Ask"})"));
    EXPECT_EQ(firewall.default_policy(), DefaultPolicyKind::Ask);
    EXPECT_EQ(firewall.evaluate(flow_info(2)), VerdictKind::Prompt);
    EXPECT_TRUE(firewall.domain_blocked("www.ads.example")) << "an import keeps the blocklist";
}

TEST_F(Firewall, RefusedRuleSpecsInstallNothing) {
    const std::string before = firewall.export_rules();
    const RuleSpec two_components{{ProcessIdentityKind::SignatureFamily{"com.example"}},
                                  RuleScope{RuleScope::AnyEndpoint{}}, ActionKind::Deny};
    const RuleSpec unspecified = rule("com.example.app", RuleScope{RuleScope::RemoteIp{"0.0.0.0"}}, ActionKind::Deny);

    EXPECT_FALSE(firewall.add_rule_checked(two_components));
    EXPECT_FALSE(firewall.add_rule_checked(unspecified));
    // add_rule reports nothing, so an unchanged export is the only sign that the rule was refused.
    firewall.add_rule(two_components);
    EXPECT_EQ(firewall.export_rules(), before);

    // Spaces around a rule's address are trimmed before parsing, and the export shows the address
    // without them.
    firewall.add_rule(rule("com.example.app", RuleScope{RuleScope::RemoteIp{" 192.0.2.1 "}}, ActionKind::Deny));
    EXPECT_EQ(firewall.export_rules(),
              R"({"default":"SilentAllow","rules":[{"process":{"Signature":"com.example.app"},)"
              R"("scope":{"RemoteIp":"192.0.2.1"},"action":"Deny"}]})");
}

TEST_F(Firewall, LiveCountAndBlocklist) {
    firewall.add_rule(rule("com.example.bad", RuleScope{RuleScope::AnyEndpoint{}}, ActionKind::Deny));
    // A second firewall on the same clock keeps its own flows, so flow 1 can be pending here and
    // allowed in the other.
    NeritFirewall asking(DefaultPolicyKind::Ask, clock);
    asking.evaluate(flow_info(1));                         // pending
    firewall.evaluate(flow_info(1));                       // allowed
    firewall.evaluate(flow_info(2, "com.example.bad"));    // denied
    firewall.evaluate(flow_info(3));
    firewall.record_flow_stats(3, 0, 0, true);             // closed
    EXPECT_EQ(asking.live_count(), 1u);
    // Of flows 1, 2 and 3 only the allowed one is live; the denied and the closed one are retired.
    EXPECT_EQ(firewall.live_count(), 1u);
    EXPECT_FALSE(firewall.domain_blocked("example.com")) << "deny rules are not the blocklist";

    firewall.load_blocklist_suffixes({".example.com"});
    EXPECT_TRUE(firewall.domain_blocked("www.example.com"));
    // The flow's host is example.com itself, so a suffix written with a leading dot covers the
    // bare domain too. No rule applies to this application, so the denial comes from the
    // blocklist.
    EXPECT_EQ(firewall.evaluate(flow_info(4)), VerdictKind::Deny);
    EXPECT_EQ(firewall.evaluate(flow_info(5, "com.example.app", std::nullopt)), VerdictKind::Allow)
        << "a flow without a host is never blocklisted";
}

TEST_F(Firewall, TheSameFlowIdKeepsOnlyTheLaterFlow) {
    firewall.evaluate(flow_info(1, "com.example.first"));
    // Evaluating an id again replaces the tracked flow instead of adding a second one.
    firewall.evaluate(flow_info(1, "com.example.second"));
    const auto snapshots = firewall.monitor_snapshot();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].signing_id, "com.example.second");
}

TEST_F(Firewall, AnUnreadableAddressIsJudgedAt0000) {
    firewall.add_rule(rule("com.example.app", RuleScope{RuleScope::RemoteIp{"192.0.2.1"}}, ActionKind::Deny));
    EXPECT_EQ(firewall.evaluate(flow_info(1, "com.example.app", std::nullopt, " 192.0.2.1")), VerdictKind::Allow);
    EXPECT_EQ(firewall.monitor_snapshot().at(0).remote_ip, "0.0.0.0");
}


// A store that runs out of memory when asked to track a flow: the last step of
// judging one, after the verdict and the staging.
class StoreThatCannotTrack final : public store::FlowStore {
public:
    // The base is initialised before flows_, so it copies the pointer before the member's
    // initialiser moves it away.
    explicit StoreThatCannotTrack(std::shared_ptr<const flow::Clock> clock)
        : FlowStore(clock), flows_(std::move(clock)) {}

    // Throws before anything reaches flows_, which therefore stays empty; the other overrides
    // forward to it so that the firewall can still query the store.
    void upsert(flow::Flow) override { throw std::bad_alloc(); }
    std::vector<flow::Flow> live() const override { return flows_.live(); }
    std::optional<flow::Flow> get(flow::FlowId id) const override { return flows_.get(id); }
    std::vector<store::AppFlows> grouped_by_app() const override { return flows_.grouped_by_app(); }
    std::size_t len() const override { return flows_.len(); }
    std::vector<flow::Flow> snapshot(std::int64_t grace_secs) const override { return flows_.snapshot(grace_secs); }
    void forget_retired_before(flow::Instant cutoff) override { flows_.forget_retired_before(cutoff); }

private:
    store::InMemoryFlowStore flows_;
};

// evaluate is noexcept, so the store's exception has to be absorbed inside it. The verdict already
// reached must come back: falling back to the default policy would turn the first case into Allow
// and the third into Deny.
TEST(FirewallFailingAfterTheDecision, TheDecidedVerdictStandsAndHistoryAgreesWithIt) {
    struct Case {
        const char* name;
        DefaultPolicyKind policy;
        std::optional<ActionKind> rule_action;  // a rule covering the flow, if any
        VerdictKind expected;
    };
    const Case cases[] = {
        {"a denying rule under SilentAllow", DefaultPolicyKind::SilentAllow, ActionKind::Deny, VerdictKind::Deny},
        {"a denying rule under Ask", DefaultPolicyKind::Ask, ActionKind::Deny, VerdictKind::Deny},
        {"an allowing rule under SilentDeny", DefaultPolicyKind::SilentDeny, ActionKind::Allow, VerdictKind::Allow},
        {"no rule under SilentDeny", DefaultPolicyKind::SilentDeny, std::nullopt, VerdictKind::Deny},
        {"no rule under SilentAllow", DefaultPolicyKind::SilentAllow, std::nullopt, VerdictKind::Allow},
    };
    for (const Case& c : cases) {
        // A new clock and firewall per case keep one case's rules and staged rows out of the next.
        const auto clock = std::make_shared<flow::ManualClock>(kStart);
        NeritFirewall firewall(c.policy, clock, std::make_unique<StoreThatCannotTrack>(clock));
        if (c.rule_action) {
            ASSERT_TRUE(firewall.add_rule_checked(rule("com.example.app", RuleScope{RuleScope::AnyEndpoint{}}, *c.rule_action)))
                << c.name;
        }
        EXPECT_EQ(firewall.evaluate(flow_info(1)), c.expected) << c.name;

        const auto staged = firewall.drain_history();
        // A denial is staged before tracking is attempted, so its row survives the failure. An
        // allowed flow would be staged on closure, so nothing may be here.
        if (c.expected == VerdictKind::Deny) {
            ASSERT_EQ(staged.size(), 1u) << c.name;
            EXPECT_EQ(staged[0].state, FlowStateKind::Denied) << c.name;
        } else {
            EXPECT_THAT(staged, testing::IsEmpty()) << c.name;
        }
    }
}

}  // namespace
}  // namespace nerit
