/*
 * Checks the scenario reader on one full document and a table of refused ones, then plays the full
 * document through the driver and a simulated framework. The playing test runs on a manual clock,
 * so it moves time itself and compares one shared log of provider callbacks and app hooks. That
 * log is what proves the order across both sides.
 */
#include "platform/content_filter/scenario.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/code_identity/audit_token.hpp"
#include "platform/content_filter/scenario_driver.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"

namespace brackenfold::platform::content_filter {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Shared by the reading test and the playing test, so a change to a time, a byte count or the
// order of events has to be followed in both. It mixes forms on purpose of coverage: a port as
// number and as string, a flow with and without a pid, and two flows at the same instant.
constexpr std::string_view demonstration = R"({
  "processes": [
    {"pid": 412, "identifier": "org.example.Mail", "team": "EXAMPLE", "platform": false, "examinationSeconds": 0.25},
    {"pid": 77, "examinable": false}
  ],
  "events": [
    {"at": 0, "start": true},
    {"at": 0.5, "flow": {"name": "mail", "pid": 412, "address": "93.184.216.34", "port": 993,
                         "hostname": "imap.example.org", "protocol": "tcp", "direction": "outbound"}},
    {"at": 0.5, "flow": {"name": "lookup", "address": "9.9.9.9", "port": "53", "protocol": "udp"}},
    {"at": 1.5, "statistics": {"flow": "mail", "in": 5400, "out": 800}},
    {"at": 3, "close": {"flow": "mail", "in": 9100, "out": 1200}},
    {"at": 4, "rules": {"default": "SilentDeny", "rules": []}},
    {"at": 5, "post": "historyClear"},
    {"at": 6, "stop": 11}
  ]
})";

TEST(Scenario, ReadsProcessesFlowsAndTheirTimes) {
    const auto reading = parseScenario(demonstration);
    // Stops the test here on a refusal and prints the reader's message, since the next line
    // dereferences the scenario.
    ASSERT_TRUE(reading.scenario) << reading.error;
    const Scenario& scenario = *reading.scenario;

    ASSERT_EQ(scenario.processes.size(), 2u);
    EXPECT_EQ(scenario.processes[0].identity->identifier, "org.example.Mail");
    EXPECT_EQ(scenario.processes[0].identity->platformBinary, false);
    EXPECT_EQ(scenario.processes[0].examinationTime, 250ms);
    // A process marked as not examinable is still listed, but without an identity.
    EXPECT_EQ(scenario.processes[1].identity, std::nullopt);

    ASSERT_EQ(scenario.events.size(), 8u);
    const auto& mail = std::get<scenario_step::OfferFlow>(scenario.events[1].step);
    EXPECT_EQ(scenario.events[1].at, 500ms);
    // The port is written as the number 993 in the document and comes out as the text "993", the
    // same form the other flow's "53" already has.
    EXPECT_EQ(mail.flow.remoteEndpoint, RemoteEndpoint(HostEndpoint{"93.184.216.34", "993"}));
    EXPECT_EQ(mail.flow.remoteHostname, "imap.example.org");
    // 6 is the IP protocol number of TCP; the lookup flow's 17 below is that of UDP.
    EXPECT_EQ(mail.flow.socketProtocol, 6);
    EXPECT_EQ(code_identity::processIdOf(*mail.flow.sourceAppAuditToken), 412);
    const auto& lookup = std::get<scenario_step::OfferFlow>(scenario.events[2].step);
    // No pid in the document means no audit token at all, rather than a token for process 0.
    EXPECT_EQ(lookup.flow.sourceAppAuditToken, std::nullopt);
    EXPECT_EQ(lookup.flow.socketProtocol, 17);
    // The rules come back as JSON text without the spaces of the source, so the comparison is
    // against the compact form.
    EXPECT_EQ(std::get<scenario_step::ReplaceRules>(scenario.events[5].step).document,
              R"({"default":"SilentDeny","rules":[]})");
    EXPECT_EQ(std::get<scenario_step::Stop>(scenario.events[7].step).reason, StopReason::superseded);
}

// `complaint` is a fragment of the expected message, so the wording around it may change without
// breaking the case.
struct BadScenario {
    std::string_view json;
    std::string_view complaint;
};

class BadScenarios : public ::testing::TestWithParam<BadScenario> {};

TEST_P(BadScenarios, AreRefusedWithAMessageThatSaysWhere) {
    const auto reading = parseScenario(GetParam().json);
    EXPECT_FALSE(reading.scenario);
    EXPECT_THAT(reading.error, HasSubstr(GetParam().complaint));
}

// Each case breaks one rule and pins the position in the message where there is one. Positions
// count from 1: in the case that goes back in time, the event at 1 second after the one at 2
// seconds is reported as event 2.
INSTANTIATE_TEST_SUITE_P(
    Scenario, BadScenarios,
    ::testing::Values(
        BadScenario{"{", "not valid JSON"},
        BadScenario{R"({"events": [{"at": 0, "start": true}]})", "last event must stop"},
        BadScenario{R"({"events": [{"at": 0, "stop": 1}, {"at": 1, "start": true}]})", "event 1: only the last"},
        BadScenario{R"({"events": [{"at": 0, "start": true}, {"at": 1, "close": {"flow": "x", "in": 1, "out": 1}},
                                  {"at": 2, "stop": 0}]})",
                    "event 2 close names the flow \"x\" before it is offered"},
        BadScenario{R"({"events": [{"at": 2, "start": true}, {"at": 1, "stop": 0}]})", "event 2 goes back in time"},
        BadScenario{R"({"events": [{"at": 0, "start": true}, {"at": 0, "start": true}, {"at": 0, "stop": 0}]})",
                    "exactly once"},
        BadScenario{R"({"events": [{"at": 0, "start": true, "stop": 0}]})", "exactly one step"},
        BadScenario{R"({"events": [{"at": 0, "start": true}, {"at": 0, "post": "reboot"}, {"at": 0, "stop": 0}]})",
                    "event 2 post must be"},
        BadScenario{R"({"processes": [{"pid": -4}], "events": []})", "process 1 pid is not a process id"}));

TEST(ScenarioDriver, PlaysEachEventAtItsTimeInFileOrder) {
    const auto clock = std::make_shared<nerit::flow::ManualClock>(nerit::flow::Instant{});
    const auto dispatcher = std::make_shared<dispatch::ManualDispatcher>(clock);
    const auto framework = SimulatedFramework::create(dispatcher);
    std::vector<std::string> happenings;
    framework->install([&](FilterFramework& host) {
        struct Recorder final : DataProvider {
            Recorder(FilterFramework& framework, std::vector<std::string>& log) : host(framework), happenings(log) {}
            void startFilter(ErrorCompletion done) override {
                happenings.push_back("start");
                // Passing the completion on lets the start finish once the settings are applied.
                // Without this call filtering would stay off, and the two flows would pass without
                // being logged.
                host.applySettings({}, std::move(done));
            }
            void stopFilter(StopReason, std::function<void()> done) override {
                happenings.push_back("stop");
                done();
            }
            NewFlowVerdict handleNewFlow(const FilterFlow& flow) override {
                happenings.push_back("flow " + std::get<HostEndpoint>(*flow.remoteEndpoint).hostname);
                // Both parts matter here: reports must be requested for the close to arrive, and a
                // frequency other than none for the statistics.
                return NewFlowVerdict::allow().reporting(StatisticsReportFrequency::low);
            }
            void handleReport(const FilterReport& report) override {
                happenings.push_back("report " + std::to_string(report.bytesInboundCount));
            }
            FilterFramework& host;
            std::vector<std::string>& happenings;
        };
        return std::make_shared<Recorder>(host, happenings);
    });

    bool finished = false;
    // `placeStartingRules` stays unset, which is fine because the demonstration has no such step.
    // The hooks write to the same log as the recorder.
    const auto driver = ScenarioDriver::create(
        *parseScenario(demonstration).scenario, framework, dispatcher->makeSerialQueue("scenario"),
        {.replaceRules = [&](const std::string& document) { happenings.push_back("rules " + document); },
         .post = [&](ScenarioNotification) { happenings.push_back("post"); },
         .finished = [&] { finished = true; }});
    driver->play();

    // Covers the events at 0, 0.5 and 0.5 seconds. The statistics at 1.5 are still ahead.
    dispatcher->advance(1s);
    EXPECT_EQ(happenings, (std::vector<std::string>{"start", "flow 93.184.216.34", "flow 9.9.9.9"}));
    // The mail flow is the first one offered, and numbering starts at 1.
    EXPECT_EQ(driver->flowNamed("mail"), FlowUuid::numbered(1));

    // The clock now stands at 1 + 4.5 = 5.5 seconds: everything up to the post at 5 has run, but
    // not the stop at 6. The last half second reaches it exactly.
    dispatcher->advance(4500ms);
    EXPECT_FALSE(finished);
    dispatcher->advance(500ms);
    EXPECT_TRUE(finished);
    EXPECT_EQ(happenings, (std::vector<std::string>{"start", "flow 93.184.216.34", "flow 9.9.9.9", "report 5400",
                                                    "report 9100", R"(rules {"default":"SilentDeny","rules":[]})",
                                                    "post", "stop"}));
}

}  // namespace
}  // namespace brackenfold::platform::content_filter
