// One run of the filter daemon, scripted from start to stop in virtual time:
// what the framework sees of each flow, what the app finds in flows.json and
// history.db, and what the diagnostics log says along the way.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "filter/simulation_run.hpp"
#include "filter/test_world.hpp"
#include "platform/content_filter/scenario_driver.hpp"

namespace brackenfold::filter::testing {
namespace {

using ::testing::Contains;
using ::testing::IsSupersetOf;
using ::testing::UnorderedElementsAre;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using platform::content_filter::StopReason;

const std::string examinationThreads = FilterDataProvider::subsystem() + ".examine";

std::optional<shared::SharedFlow> publishedTo(const FilterWorld& world, std::string_view host) {
    for (const auto& flow : world.publishedFlows()) {
        if (flow.host == host) return flow;
    }
    return std::nullopt;
}

std::vector<std::string> historyHosts(const FilterWorld& world) {
    std::vector<std::string> hosts;
    for (const auto& row : world.historyRows()) hosts.push_back(row.remote_host.value_or(row.remote_ip) + " " +
                                                                (row.state == nerit::FlowStateKind::Denied ? "denied"
                                                                                                           : "closed"));
    return hosts;
}

TEST(FilterScenario, OneRunFromStartToStop) {
    FilterWorld world;
    world.addProcess(300, "com.example.tracker.Agent", "TRACKER");
    world.addProcess(412, "org.example.Mail", "EXAMPLE");
    world.addProcess(520, "org.example.Backup", "EXAMPLE");
    world.addProcess(700, "org.example.Updater", "EXAMPLE");

    // The app placed its rules before the daemon ever ran.
    const std::string firstRules = rulesDocument(
        "SilentAllow", denyRule("com.example.tracker.Agent") + "," + denyHostRule("org.example.Backup", "offsite.example.net"));
    ASSERT_TRUE(world.store.writeRules(firstRules));

    // Start: the rules are in force before the settings let the first flow in.
    world.start();
    ASSERT_TRUE(world.framework->startCompleted());
    EXPECT_EQ(world.framework->startError(), std::nullopt);
    EXPECT_THAT(world.diagnostics(),
                ElementsAre("info/ext-start: Filter service started, version 2.4.0 (118)",
                            "info/rule: Rules loaded and accepted by the core, " + std::to_string(firstRules.size()) +
                                " bytes",
                            "info/filter: Filtering active, every new flow is evaluated"));

    // The very first flow comes from a process never seen: it waits while its
    // code is examined, then the deny rule drops it.
    world.dispatcher->suspend(examinationThreads);
    const auto tracker = world.offer({.pid = 300, .address = "203.0.113.9", .hostname = "collect.tracker.example"});
    EXPECT_EQ(world.dispositionOf(tracker), Disposition::paused);
    world.dispatcher->resume(examinationThreads);
    world.dispatcher->runUntilIdle();
    EXPECT_EQ(world.dispositionOf(tracker), Disposition::dropped);

    // Name lookups, loopback, link-local and multicast DNS pass unjudged: not
    // even the process behind them is examined.
    for (const FlowFacts& exempt : {FlowFacts{.pid = 412, .address = "9.9.9.9", .port = "53", .protocol = 17},
                                    FlowFacts{.pid = 412, .address = "127.0.0.1", .port = "8080"},
                                    FlowFacts{.pid = 412, .address = "FE80::1", .port = "443"},
                                    FlowFacts{.pid = 412, .address = "224.0.0.251", .port = "5353", .protocol = 17}}) {
        const auto uuid = world.offer(exempt);
        EXPECT_EQ(world.dispositionOf(uuid), Disposition::allowed) << exempt.address;
        EXPECT_EQ(world.framework->flow(uuid)->verdict, platform::content_filter::NewFlowVerdict::allow());
    }
    EXPECT_EQ(world.codeIdentity.examinations(412), 0);

    // Mail's first flow is paused and examined; its second is decided at
    // once from the cache, even while the examination queue is stuck.
    world.dispatcher->suspend(examinationThreads);
    const auto mailFirst = world.offer({.pid = 412, .address = "198.51.100.20", .port = "993", .hostname = "imap.example.org"});
    EXPECT_EQ(world.dispositionOf(mailFirst), Disposition::paused);
    world.dispatcher->resume(examinationThreads);
    world.dispatcher->runUntilIdle();
    EXPECT_EQ(world.dispositionOf(mailFirst), Disposition::allowed);
    world.dispatcher->suspend(examinationThreads);
    const auto mailSecond = world.offer({.pid = 412, .address = "198.51.100.21", .port = "587", .hostname = "smtp.example.org"});
    EXPECT_EQ(world.dispositionOf(mailSecond), Disposition::allowed);
    world.dispatcher->resume(examinationThreads);
    EXPECT_EQ(world.codeIdentity.examinations(412), 1);

    // Nothing is published before the first tick, 2 s after the start.
    world.advance(1999ms);
    EXPECT_FALSE(std::filesystem::exists(world.location().directory / "flows.json"));
    world.advance(1ms);
    const auto imap = publishedTo(world, "imap.example.org");
    ASSERT_TRUE(imap);
    EXPECT_EQ(imap->id, 2u);  // the exempt flows took no id
    EXPECT_EQ(imap->processName, "Mail");
    EXPECT_EQ(imap->signingId, "org.example.Mail");
    EXPECT_EQ(imap->teamId, "EXAMPLE");
    EXPECT_EQ(imap->signerEvidenceResolved, true);
    EXPECT_EQ(imap->appleSigned, false);
    EXPECT_EQ(imap->pid, 412);
    EXPECT_EQ(imap->ip, "198.51.100.20");
    EXPECT_EQ(imap->port, 993);
    EXPECT_EQ(imap->proto, "tcp");
    EXPECT_EQ(imap->state, "allowed");
    EXPECT_EQ(publishedTo(world, "collect.tracker.example")->state, "denied");
    EXPECT_EQ(world.publishedFlows().size(), 3u);
    // The denial was retired at once and went to history at this tick.
    world.dispatcher->runUntilIdle();
    EXPECT_THAT(historyHosts(world), ElementsAre("collect.tracker.example denied"));
    EXPECT_THAT(world.diagnostics(), Contains("info/block: Blocked Agent to collect.tracker.example:443"));

    // A process whose examination hangs: its flow is held back after
    // exactly 3.0 s, unjudged, and the examination that ends later changes
    // nothing but the cache, from which the program's retry is judged.
    world.dispatcher->suspend(examinationThreads);
    const auto backup = world.offer({.pid = 520, .address = "198.51.100.80", .hostname = "offsite.example.net"});
    world.advance(2999ms);
    EXPECT_EQ(world.dispositionOf(backup), Disposition::paused);
    world.advance(1ms);
    EXPECT_EQ(world.dispositionOf(backup), Disposition::heldBack);
    EXPECT_THAT(world.unifiedLogLines(), Contains("pause failsafe fired — flow held back after 3.000000s"));
    world.dispatcher->resume(examinationThreads);
    world.dispatcher->runUntilIdle();
    EXPECT_EQ(world.framework->flow(backup)->resumes, 1);
    EXPECT_EQ(world.framework->misplacedResumes(), 0);
    EXPECT_THAT(world.diagnostics(),
                Contains("warn/failsafe: Connection of process 520 to offsite.example.net:443 was held back: its "
                         "program could not be examined within 3s, its retry is judged anew"));
    const auto retry = world.offer({.pid = 520, .address = "198.51.100.80", .hostname = "offsite.example.net"});
    EXPECT_EQ(world.dispositionOf(retry), Disposition::dropped);
    EXPECT_EQ(world.codeIdentity.examinations(520), 1);

    // Byte counts and closes reach the core; closed flows reach history at
    // the next tick.
    world.framework->reportStatistics(mailFirst, 5400, 800);
    world.framework->reportClosed(mailFirst, 91000, 12000);
    world.advance(1s);  // the tick at 6 s
    EXPECT_EQ(publishedTo(world, "imap.example.org")->state, "closed");
    EXPECT_EQ(publishedTo(world, "imap.example.org")->bytesIn, 91000u);
    EXPECT_EQ(publishedTo(world, "offsite.example.net")->state, "denied");
    world.dispatcher->runUntilIdle();
    EXPECT_THAT(historyHosts(world), ElementsAre("imap.example.org closed", "offsite.example.net denied",
                                                 "collect.tracker.example denied"));

    // A rules change reaches the flows that start afterwards only.
    const std::string secondRules = rulesDocument(
        "SilentAllow", denyRule("com.example.tracker.Agent") + "," + denyHostRule("org.example.Mail", "smtp.example.org"));
    ASSERT_TRUE(world.store.writeRules(secondRules));
    world.dispatcher->runUntilIdle();
    const auto mailThird = world.offer({.pid = 412, .address = "198.51.100.21", .port = "587", .hostname = "smtp.example.org"});
    EXPECT_EQ(world.dispositionOf(mailThird), Disposition::dropped);
    EXPECT_EQ(world.dispositionOf(mailSecond), Disposition::allowed);
    world.advance(2s);  // the tick at 8 s
    std::vector<std::string> smtpStates;
    for (const auto& flow : world.publishedFlows()) {
        if (flow.host == "smtp.example.org") smtpStates.push_back(flow.state);
    }
    EXPECT_THAT(smtpStates, UnorderedElementsAre("allowed", "denied"));
    EXPECT_THAT(world.diagnostics(),
                IsSupersetOf({"info/rule: Rules loaded and accepted by the core, " +
                                  std::to_string(secondRules.size()) + " bytes",
                              std::string("info/block: Blocked Mail to smtp.example.org:587")}));

    // The app clears the history: every row goes, the daemon says so.
    world.dispatcher->runUntilIdle();
    ASSERT_THAT(world.historyRows(), Not(IsEmpty()));
    world.center.post(shared::SharedStore::historyClearNotification());
    world.dispatcher->runUntilIdle();
    EXPECT_THAT(world.historyRows(), IsEmpty());
    EXPECT_THAT(world.diagnostics(), Contains("info/history: Connection history cleared at the user's request"));

    // The app purges the diagnostics: the daemon's files are gone.
    world.center.post(shared::DiagnosticLog::purgeNotificationName());
    world.dispatcher->runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(world.diag->currentPath()));
    EXPECT_THAT(world.diagnostics(), IsEmpty());

    // Stopped for an update while two flows wait for their process: both go
    // on unjudged, and the interval's statistics are written at once.
    world.dispatcher->suspend(examinationThreads);
    const auto update1 = world.offer({.pid = 700, .address = "198.51.100.90", .hostname = "updates.example.org"});
    const auto update2 = world.offer({.pid = 700, .address = "198.51.100.91", .hostname = "updates.example.org"});
    world.stop(StopReason::superseded);
    EXPECT_TRUE(world.framework->stopCompleted());
    for (const auto& uuid : {update1, update2}) {
        EXPECT_EQ(world.dispositionOf(uuid), Disposition::allowed);
        EXPECT_EQ(world.framework->flow(uuid)->verdict, platform::content_filter::NewFlowVerdict::allow());
    }
    EXPECT_THAT(world.unifiedLogLines(), Contains("filter stopped (reason 11)"));
    EXPECT_THAT(world.diagnostics(),
                ElementsAre("info/ext-stop: Filter service stopping, version 2.4.0 (118), reason superseded by a "
                            "newer filter service (update swap)",
                            "warn/failsafe: 2 paused flows were force-allowed during shutdown",
                            "info/stats: Last interval: 5 connections, 3 apps, 3 blocked, 91.0 KB in, 12.0 KB out "
                            "(counted on connections that finished)"));

    // The examinations finish after the stop and change nothing.
    world.dispatcher->resume(examinationThreads);
    world.dispatcher->runUntilIdle();
    EXPECT_EQ(world.framework->misplacedResumes(), 0);
    // Publishing stopped with the filter.
    const auto lastPublished = world.publishedFlows();
    world.advance(10s);
    EXPECT_EQ(world.publishedFlows(), lastPublished);
}

// The demonstration scripts/run plays again and again beside the app: it
// brings connections and leaves what the user decided alone.
struct DemonstrationCase {
    const char* what;
    // The rules document in the shared directory before the run; none on a first run.
    std::optional<std::string> rulesBefore;
    std::string rulesAfter;

    friend void PrintTo(const DemonstrationCase& tested, std::ostream* out) { *out << tested.what; }
};

class Demonstration : public ::testing::TestWithParam<DemonstrationCase> {};

const std::string startingRules = rulesDocument(
    "SilentAllow", denyRule("com.example.tracker.Agent") + "," + denyHostRule("org.example.Backup", "offsite.example.net"));
// The user blocked the mail program's IMAP server in the app.
const std::string usersRules = rulesDocument("SilentAllow", denyHostRule("org.example.Mail", "imap.example.org"));

TEST_P(Demonstration, PlaysConnectionsAndKeepsTheUsersRulesAndHistory) {
    FilterWorld world;
    if (GetParam().rulesBefore) {
        ASSERT_TRUE(world.store.writeRules(*GetParam().rulesBefore));
    }
    const auto reading = platform::content_filter::parseScenario(contentOf(BRACKENFOLD_DEMONSTRATION_SCENARIO));
    ASSERT_TRUE(reading.scenario) << reading.error;
    platform::content_filter::registerProcesses(*reading.scenario, world.codeIdentity);
    bool finished = false;
    const auto driver = platform::content_filter::ScenarioDriver::create(
        *reading.scenario, world.framework, world.dispatcher->makeSerialQueue("demonstration"),
        scenarioHooks(world.store, world.center, [&finished] { finished = true; }));
    driver->play();
    for (int second = 0; second < 20 && !finished; ++second) world.advance(1s);
    ASSERT_TRUE(finished);

    // The rules JSON the daemon last read is compact; compare documents, not spacing.
    EXPECT_EQ(nlohmann::json::parse(world.store.readRulesJSON().value_or("null")),
              nlohmann::json::parse(GetParam().rulesAfter));
    // Connections that ended are in the history, none was cleared away.
    const std::string imap = GetParam().rulesBefore ? "imap.example.org denied" : "imap.example.org closed";
    EXPECT_THAT(historyHosts(world), IsSupersetOf(std::vector<std::string>{imap, "smtp.example.org closed"}));
    for (const std::string& line : world.diagnostics()) {
        EXPECT_THAT(line, Not(::testing::HasSubstr("user"))) << "the user did nothing in this run";
    }
}

INSTANTIATE_TEST_SUITE_P(
    FilterScenario, Demonstration,
    ::testing::Values(DemonstrationCase{"FirstRun", std::nullopt, startingRules},
                      DemonstrationCase{"PlayedAgainAfterTheUserDecided", usersRules, usersRules}),
    [](const ::testing::TestParamInfo<DemonstrationCase>& test) { return std::string(test.param.what); });

}  // namespace
}  // namespace brackenfold::filter::testing
