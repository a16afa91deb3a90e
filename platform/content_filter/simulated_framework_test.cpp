/*
 * Drives the simulated framework with a provider whose answers each test chooses, and checks the
 * flow records, the start and stop states and the reports that get through. The fixture installs
 * the provider and runs the manual dispatcher until idle, so submitted work is finished before the
 * expectations look at it. Filtering begins only after `startFiltering`; flows offered earlier
 * never reach the provider.
 */
#include "platform/content_filter/simulated_framework.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/dispatch/manual_dispatcher.hpp"

namespace brackenfold::platform::content_filter {
namespace {

using Disposition = SimulatedFramework::Disposition;

// Answers every flow with whatever the test chose and remembers what it saw.
class ScriptedProvider final : public DataProvider {
public:
    explicit ScriptedProvider(FilterFramework& framework) : framework_(framework) {}

    // Hands its own completion to the settings, so a settings failure becomes the start error.
    void startFilter(ErrorCompletion completion) override { framework_.applySettings({}, std::move(completion)); }
    void stopFilter(StopReason reason, std::function<void()> completion) override {
        stoppedWith = reason;
        completion();
    }
    NewFlowVerdict handleNewFlow(const FilterFlow& flow) override {
        seen.push_back(flow);
        return answer(flow);
    }
    void handleReport(const FilterReport& report) override { reports.push_back(report); }

    FilterFramework& framework_;
    // The default allows without asking for reports. Tests replace it between offers, which
    // affects just the flows offered afterwards.
    std::function<NewFlowVerdict(const FilterFlow&)> answer = [](const FilterFlow&) { return NewFlowVerdict::allow(); };
    std::vector<FilterFlow> seen;
    std::vector<FilterReport> reports;
    std::optional<StopReason> stoppedWith;
};

class SimulatedFrameworkTest : public ::testing::Test {
protected:
    SimulatedFrameworkTest() {
        framework->install([this](FilterFramework& host) {
            auto made = std::make_shared<ScriptedProvider>(host);
            // The framework owns the provider; this plain pointer lets tests reach its script and
            // stays valid while the framework keeps that provider.
            provider = made.get();
            return made;
        });
    }

    // Returns with the flow already decided, since the dispatcher has run dry. The returned copy
    // carries the identifier needed to look up its record.
    FilterFlow offer() {
        FilterFlow flow{.identifier = framework->nextFlowIdentifier(),
                        .remoteEndpoint = HostEndpoint{"192.0.2.1", "443"},
                        .socketProtocol = 6};
        framework->offerFlow(flow);
        dispatcher->runUntilIdle();
        return flow;
    }

    void startFiltering() {
        framework->start();
        dispatcher->runUntilIdle();
    }

    // Order matters: members are initialised as declared, so the dispatcher finds its clock and
    // the framework its dispatcher. All are ready before the constructor body installs the
    // provider.
    std::shared_ptr<nerit::flow::ManualClock> clock = std::make_shared<nerit::flow::ManualClock>(nerit::flow::Instant{});
    std::shared_ptr<dispatch::ManualDispatcher> dispatcher = std::make_shared<dispatch::ManualDispatcher>(clock);
    std::shared_ptr<SimulatedFramework> framework = SimulatedFramework::create(dispatcher);
    ScriptedProvider* provider = nullptr;
};

TEST_F(SimulatedFrameworkTest, FlowsReachTheProviderOnlyOnceItsSettingsAreInForce) {
    // Offered before the start, so the framework records it without asking the provider.
    const FilterFlow early = offer();
    EXPECT_EQ(framework->flow(early.identifier)->disposition, Disposition::unfiltered);
    EXPECT_TRUE(provider->seen.empty());

    startFiltering();
    ASSERT_TRUE(framework->startCompleted());
    EXPECT_EQ(framework->startError(), std::nullopt);
    EXPECT_EQ(framework->appliedSettings()->defaultAction, FilterSettings::DefaultAction::filterData);

    const FilterFlow later = offer();
    EXPECT_EQ(framework->flow(later.identifier)->disposition, Disposition::allowed);
    ASSERT_EQ(provider->seen.size(), 1u);
    EXPECT_EQ(provider->seen.front().identifier, later.identifier);
}

TEST_F(SimulatedFrameworkTest, FailedSettingsReachTheStartCompletionAndLetNoFlowIn) {
    framework->failNextSettings({.localizedDescription = "permission denied"});
    startFiltering();

    // The start counts as completed although it failed; success shows in the error being absent.
    ASSERT_TRUE(framework->startCompleted());
    EXPECT_EQ(framework->startError()->localizedDescription, "permission denied");
    EXPECT_FALSE(framework->filtering());
    offer();
    EXPECT_TRUE(provider->seen.empty());
}

TEST_F(SimulatedFrameworkTest, APausedFlowTakesTheVerdictOfItsOneResume) {
    startFiltering();
    provider->answer = [](const FilterFlow&) { return NewFlowVerdict::pause(); };
    const FilterFlow flow = offer();
    EXPECT_EQ(framework->flow(flow.identifier)->disposition, Disposition::paused);

    // A resume acts at once, so the record can be checked without running the dispatcher.
    framework->resumeFlow(flow, NewFlowVerdict::drop());
    EXPECT_EQ(framework->flow(flow.identifier)->disposition, Disposition::dropped);
    EXPECT_EQ(framework->flow(flow.identifier)->resumes, 1);
    EXPECT_EQ(framework->misplacedResumes(), 0);

    // The flow is dropped by now, no longer paused, so this second resume leaves the verdict alone
    // and is counted as misplaced.
    framework->resumeFlow(flow, NewFlowVerdict::allow());
    EXPECT_EQ(framework->flow(flow.identifier)->disposition, Disposition::dropped);
    EXPECT_EQ(framework->misplacedResumes(), 1);
}

TEST_F(SimulatedFrameworkTest, AResumeThatOvertakesThePauseIsAppliedWhenThePauseArrives) {
    startFiltering();
    provider->answer = [this](const FilterFlow& flow) {
        // Called from within the new-flow callback, while the flow is still deciding. The
        // framework keeps the allow aside and applies it when the pause is returned, which is why
        // it counts as one proper resume.
        framework->resumeFlow(flow, NewFlowVerdict::allow());
        return NewFlowVerdict::pause();
    };
    const FilterFlow flow = offer();

    EXPECT_EQ(framework->flow(flow.identifier)->disposition, Disposition::allowed);
    EXPECT_EQ(framework->flow(flow.identifier)->resumes, 1);
    EXPECT_EQ(framework->misplacedResumes(), 0);
}

// Compares three allowed flows: one without reports, one with reports and a low frequency, and one
// with reports but frequency none. The last may still report its close, as a frequency matters for
// statistics alone.
TEST_F(SimulatedFrameworkTest, ReportsGoOnlyToFlowsThatAskedForThem) {
    startFiltering();
    const FilterFlow silent = offer();
    provider->answer = [](const FilterFlow&) {
        return NewFlowVerdict::allow().reporting(StatisticsReportFrequency::low);
    };
    const FilterFlow reporting = offer();
    provider->answer = [](const FilterFlow&) { return NewFlowVerdict::allow().reporting(StatisticsReportFrequency::none); };
    const FilterFlow closesOnly = offer();

    // Of these six, three arrive. The silent flow's statistics and those of the flow with
    // frequency none are dropped, and the final statistics of 50 and 60 come after that flow was
    // closed. Left are the 10 and 20, then the two closes in the order they were submitted.
    framework->reportStatistics(silent.identifier, 1, 1);
    framework->reportStatistics(reporting.identifier, 10, 20);
    framework->reportStatistics(closesOnly.identifier, 5, 5);
    framework->reportClosed(closesOnly.identifier, 6, 7);
    framework->reportClosed(reporting.identifier, 30, 40);
    framework->reportStatistics(reporting.identifier, 50, 60);
    dispatcher->runUntilIdle();

    ASSERT_EQ(provider->reports.size(), 3u);
    EXPECT_EQ(provider->reports[0].event, ReportEvent::statistics);
    EXPECT_EQ(provider->reports[0].bytesInboundCount, 10);
    EXPECT_EQ(provider->reports[1].event, ReportEvent::flowClosed);
    EXPECT_EQ(provider->reports[1].flow, closesOnly.identifier);
    EXPECT_EQ(provider->reports[2].event, ReportEvent::flowClosed);
    EXPECT_EQ(provider->reports[2].bytesOutboundCount, 40);
    EXPECT_EQ(framework->flow(reporting.identifier)->disposition, Disposition::closed);
}

TEST_F(SimulatedFrameworkTest, StoppingEndsFilteringAndCompletes) {
    startFiltering();
    bool stopped = false;
    framework->stop(StopReason::superseded, [&] { stopped = true; });
    dispatcher->runUntilIdle();

    EXPECT_TRUE(stopped);
    EXPECT_TRUE(framework->stopCompleted());
    EXPECT_EQ(provider->stoppedWith, StopReason::superseded);
    // Filtering is off after the stop, so this flow passes without the provider seeing it.
    offer();
    EXPECT_TRUE(provider->seen.empty());
}

TEST(FlowUuid, NumberedIdentifiersAreDistinctAndReadable) {
    EXPECT_EQ(FlowUuid::numbered(1).text(), "00000000-0000-4000-8000-000000000001");
    // The number appears in hexadecimal, padded to the twelve digits of the last group: ten digits
    // here, so two zeros come first.
    EXPECT_EQ(FlowUuid::numbered(0x1234567890).text(), "00000000-0000-4000-8000-001234567890");
    EXPECT_NE(FlowUuidHash{}(FlowUuid::numbered(1)), FlowUuidHash{}(FlowUuid::numbered(2)));
}

}  // namespace
}  // namespace brackenfold::platform::content_filter
