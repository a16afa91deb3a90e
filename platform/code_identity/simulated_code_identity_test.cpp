/*
 * Exercises the simulated table through the calls its users make: add fills it, identify and
 * runsOn question it, and examinations tells how often identify was asked. The tokens carry a
 * process id only for form, since the table looks at the id argument. The last case needs a manual
 * dispatcher and its clock, because there an answer takes time.
 */
#include "platform/code_identity/simulated_code_identity.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/code_identity/audit_token.hpp"
#include "platform/dispatch/manual_dispatcher.hpp"

namespace brackenfold::platform::code_identity {
namespace {

using namespace std::chrono_literals;

TEST(SimulatedCodeIdentity, AnswersFromItsTableAndCountsTheQuestions) {
    SimulatedCodeIdentity table;
    const CodeIdentity mail{.identifier = "org.example.Mail", .teamIdentifier = "EXAMPLE", .platformBinary = false};
    table.add({.pid = 10, .identity = mail});
    table.add({.pid = 11, .identity = std::nullopt});

    EXPECT_EQ(table.identify(10, makeAuditToken({.pid = 10})), mail);
    EXPECT_EQ(table.identify(11, makeAuditToken({.pid = 11})), std::nullopt);
    EXPECT_EQ(table.identify(12, makeAuditToken({.pid = 12})), std::nullopt);
    EXPECT_EQ(table.identify(10, makeAuditToken({.pid = 10})), mail);

    EXPECT_EQ(table.examinations(10), 2);
    // Process 12 was never added, yet its one failed question is counted.
    EXPECT_EQ(table.examinations(12), 1);
}

TEST(SimulatedCodeIdentity, TellsAProcessThatRunsOnUnreadFromOneThatHasGone) {
    SimulatedCodeIdentity table;
    table.add({.pid = 10, .identity = CodeIdentity{.identifier = "org.example.Mail"}});
    table.add({.pid = 11, .identity = std::nullopt});
    table.add({.pid = 13, .identity = std::nullopt, .runsOn = true});

    // In order: an identity given, known but unreadable, never added, and unreadable but marked as
    // running on.
    const std::vector<std::pair<std::int32_t, bool>> cases{{10, true}, {11, false}, {12, false}, {13, true}};
    for (const auto& [pid, runs] : cases) EXPECT_EQ(table.runsOn(pid, makeAuditToken({.pid = pid})), runs) << pid;
    EXPECT_EQ(table.identify(13, makeAuditToken({.pid = 13})), std::nullopt);
}

TEST(SimulatedCodeIdentity, ASlowExaminationLetsOtherQueuesRunInVirtualTime) {
    const auto clock = std::make_shared<nerit::flow::ManualClock>(nerit::flow::Instant{});
    const auto dispatcher = std::make_shared<dispatch::ManualDispatcher>(clock);
    SimulatedCodeIdentity table(dispatcher);
    table.add({.pid = 20, .identity = CodeIdentity{.identifier = "org.example.Slow"}, .examinationTime = 5s});

    bool otherWorkRan = false;
    // Due at 3 s, inside the 5 s examination that begins at the same starting time.
    dispatcher->makeSerialQueue("other")->after(3s, [&] { otherWorkRan = true; });
    std::optional<CodeIdentity> answer;
    // The lambda writes to locals by reference, so the queue has to be run before they go out of
    // scope.
    dispatcher->makeSerialQueue("examiner")->async([&] { answer = table.identify(20, makeAuditToken({.pid = 20})); });
    dispatcher->runUntilIdle();

    EXPECT_TRUE(otherWorkRan);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->identifier, "org.example.Slow");
    // The clock stops at 5 s and not at 3 + 5 = 8 s: the two waits overlap.
    EXPECT_EQ(clock->now(), nerit::flow::Instant{} + 5s);
}

}  // namespace
}  // namespace brackenfold::platform::code_identity
