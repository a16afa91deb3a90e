/*
 * Drives a flow table through admissions, verdicts and time without a queue, a provider or any
 * waiting: the tests number the packets and move `now` themselves. The usual path is newFlow,
 * which admits a packet and takes the uuid out of Decide, then answer or resume with that uuid,
 * then released, which checks the verdict and gives the packet ids. Another admission on the same
 * tuple shows what the table remembered. The fixture's admit reads `connection` and `now` at each
 * call, so a test changes those members to reach another flow or a later time.
 */
#include "platform/netfilter_filter/flow_table.hpp"

#include <gtest/gtest.h>

#include "platform/netfilter_filter/test_messages.hpp"

namespace brackenfold::platform::netfilter_filter {
namespace {

using namespace std::chrono_literals;
using content_filter::FlowUuid;
using content_filter::NewFlowVerdict;
using content_filter::StatisticsReportFrequency;

// Not 0, which would mean that no socket was found. Another value plays a new socket on the same
// tuple.
constexpr std::uint64_t socketInode = 5001;

class FlowTableTest : public ::testing::Test {
protected:
    FlowTable::Admission admit(std::uint32_t packet, std::uint64_t inode = socketInode) {
        return table.admit(connection, {.id = packet}, inode, PacketDirection::outbound, now);
    }
    // Any admission but Decide fails the expectation and then throws from std::get, so no test
    // goes on with a uuid it never got.
    FlowUuid newFlow(std::uint32_t packet) {
        const auto admission = admit(packet);
        EXPECT_TRUE(std::holds_alternative<FlowTable::Decide>(admission));
        return std::get<FlowTable::Decide>(admission).uuid;
    }
    // Absent for any admission but Apply, so a comparison with a verdict fails instead of
    // throwing.
    static std::optional<PacketVerdict> applied(const FlowTable::Admission& admission) {
        if (const auto* apply = std::get_if<FlowTable::Apply>(&admission)) return apply->verdict;
        return std::nullopt;
    }
    static std::vector<std::uint32_t> ids(const std::vector<PacketTicket>& packets) {
        std::vector<std::uint32_t> found;
        for (const auto& packet : packets) found.push_back(packet.id);
        return found;
    }
    // EXPECT and an early return, because gtest's ASSERT macros need a void function. The ids keep
    // the order of the release, so callers compare that too.
    static std::vector<std::uint32_t> released(const std::optional<FlowTable::Release>& release, PacketVerdict verdict) {
        EXPECT_TRUE(release);
        if (!release) return {};
        EXPECT_EQ(release->verdict, verdict);
        return ids(release->packets);
    }

    // Counted up by the table's makeUuid through `this`: the first flow gets number 1, and no two
    // flows share one.
    std::uint64_t uuids = 0;
    // Low limits, so that a fourth undecided flow or a ninth decision already goes beyond them.
    FlowTable table{{.decisionMemory = 130s, .decisionCapacity = 8, .pendingCapacity = 3,
                     .makeUuid = [this] { return FlowUuid::numbered(++uuids); }}};
    ConnectionKey connection = testing::key(IPPROTO_TCP, "10.0.0.2", 40000, "192.0.2.7", 443);
    // Starts at the clock's zero, so a test may also write a time as Instant(5s).
    Instant now{};
};

TEST_F(FlowTableTest, RetransmissionsWaitWithTheFirstPacketForTheVerdict) {
    const FlowUuid uuid = newFlow(1);
    EXPECT_TRUE(std::holds_alternative<FlowTable::Hold>(admit(2)));
    EXPECT_EQ(released(table.answer(uuid, NewFlowVerdict::allow(), now), PacketVerdict::accept),
              (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(table.pendingFlows(), 0u);
    // The same socket again: the verdict stands.
    EXPECT_EQ(applied(admit(3)), PacketVerdict::accept);
}

TEST_F(FlowTableTest, APausedFlowHoldsEverythingUntilItIsResumed) {
    const FlowUuid uuid = newFlow(1);
    // A pause is not a verdict yet: nothing is released, and the flow goes on holding.
    EXPECT_EQ(table.answer(uuid, NewFlowVerdict::pause(), now), std::nullopt);
    now += 1s;
    EXPECT_TRUE(std::holds_alternative<FlowTable::Hold>(admit(2)));
    now += 2s;
    EXPECT_TRUE(std::holds_alternative<FlowTable::Hold>(admit(3)));
    // The provider's drop reaches the packets as reject; PacketVerdict::drop is what abandon
    // gives.
    EXPECT_EQ(released(table.resume(uuid, NewFlowVerdict::drop(), now), PacketVerdict::reject),
              (std::vector<std::uint32_t>{1, 2, 3}));
    // A first packet that comes again after the refusal (a datagram of the
    // same socket) is refused again without the provider...
    now += 4s;
    EXPECT_EQ(applied(admit(4)), PacketVerdict::reject);
    // ...but a new socket on the same tuple is a new flow.
    EXPECT_TRUE(std::holds_alternative<FlowTable::Decide>(admit(5, socketInode + 1)));
    EXPECT_EQ(table.misplacedResumes(), 0);
}

TEST_F(FlowTableTest, AResumeThatOvertakesThePauseAppliesWhenThePauseComes) {
    const FlowUuid uuid = newFlow(1);
    EXPECT_EQ(table.resume(uuid, NewFlowVerdict::drop(), now), std::nullopt);
    // The answer that pauses returns the release here, so a caller has to send what answer gives
    // back even when the verdict was a pause.
    EXPECT_EQ(released(table.answer(uuid, NewFlowVerdict::pause(), now), PacketVerdict::reject),
              (std::vector<std::uint32_t>{1}));
}

TEST_F(FlowTableTest, ResumesOfFlowsThatAreNotPausedAreRefused) {
    const FlowUuid uuid = newFlow(1);
    EXPECT_EQ(table.resume(uuid, NewFlowVerdict::pause(), now), std::nullopt);
    EXPECT_EQ(table.resume(FlowUuid::numbered(99), NewFlowVerdict::allow(), now), std::nullopt);
    (void)table.answer(uuid, NewFlowVerdict::allow(), now);
    EXPECT_EQ(table.resume(uuid, NewFlowVerdict::drop(), now), std::nullopt);
    // Three count: a resume that itself pauses, a uuid the table never gave out, and a flow
    // already decided.
    EXPECT_EQ(table.misplacedResumes(), 3);
    // The allow stands.
    EXPECT_EQ(applied(admit(2)), PacketVerdict::accept);
}

TEST_F(FlowTableTest, AStopReleasesEveryHeldPacketAndNothingDecided) {
    const FlowUuid paused = newFlow(1);
    (void)table.answer(paused, NewFlowVerdict::pause(), now);
    (void)admit(2);
    // Each source port is a flow of its own. In the end one is paused with packets 1 and 2, one is
    // deciding with 3, and one is decided, its packet 4 already released by answer.
    connection.sourcePort = 40001;
    const FlowUuid deciding = newFlow(3);
    connection.sourcePort = 40002;
    (void)table.answer(newFlow(4), NewFlowVerdict::drop(), now);

    auto packets = ids(table.releaseAll());
    // The flows lie in a hash table, so the order between them is not fixed.
    std::sort(packets.begin(), packets.end());
    EXPECT_EQ(packets, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(table.pendingFlows(), 0u);
    EXPECT_EQ(table.decidedFlows(), 1u);
    // The provider's late answer has nothing left to release.
    EXPECT_EQ(table.answer(deciding, NewFlowVerdict::drop(), now), std::nullopt);
}

TEST_F(FlowTableTest, TooManyUndecidedFlowsRefuseTheNextOneUntilOneIsDecided) {
    std::vector<FlowUuid> deciding;
    for (std::uint16_t port = 1; port <= 3; ++port) {
        connection.sourcePort = port;
        deciding.push_back(newFlow(port));
    }
    connection.sourcePort = 4;
    // Ports 1 to 3 still wait, which is the whole pendingCapacity of 3.
    EXPECT_TRUE(std::holds_alternative<FlowTable::Refuse>(admit(4)));
    // The refused connection was not remembered: its retry is judged.
    (void)table.answer(deciding[0], NewFlowVerdict::allow(), now);
    EXPECT_TRUE(std::holds_alternative<FlowTable::Decide>(admit(5)));
}

TEST_F(FlowTableTest, AnAbandonedFlowDropsWhatItHeldAndItsRetryIsANewFlow) {
    const FlowUuid abandoned = newFlow(1);
    EXPECT_TRUE(std::holds_alternative<FlowTable::Hold>(admit(2)));
    EXPECT_EQ(released(table.abandon(abandoned), PacketVerdict::drop), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(table.pendingFlows(), 0u);
    // The provider's late answer finds nothing to release.
    EXPECT_EQ(table.answer(abandoned, NewFlowVerdict::allow(), now), std::nullopt);
    // newFlow itself checks that the retry is shown to the provider again.
    const FlowUuid retried = newFlow(3);
    // A decided flow keeps its verdict.
    (void)table.answer(retried, NewFlowVerdict::allow(), now);
    EXPECT_EQ(table.abandon(retried), std::nullopt);
    EXPECT_EQ(applied(admit(4)), PacketVerdict::accept);
}

TEST_F(FlowTableTest, DecisionsAreForgottenAfterAWhileOrWhenConntrackForgetsTheConnection) {
    (void)table.answer(newFlow(1), NewFlowVerdict::drop(), now);
    now += 129s;
    EXPECT_EQ(applied(admit(2)), PacketVerdict::reject);
    // Each repeat keeps it; 130 s of silence ends it.
    now += 130s;
    // Packet 2 came at 129 s and this one at 259 s: a silence of exactly 130 s is already long
    // enough.
    EXPECT_TRUE(std::holds_alternative<FlowTable::Decide>(admit(3)));

    // Packet 3 left the old tuple with an undecided flow, which would hold the next packet, so
    // this half needs another tuple.
    connection.sourcePort = 50000;
    (void)table.answer(newFlow(4), NewFlowVerdict::allow(), now);
    table.forget(connection);
    // The time has not moved since the verdict, so it is forget alone that ended it.
    EXPECT_TRUE(std::holds_alternative<FlowTable::Decide>(admit(5)));
}

TEST_F(FlowTableTest, BeyondItsCapacityTheOldestDecisionsGo) {
    for (std::uint16_t port = 1; port <= 9; ++port) {
        connection.sourcePort = port;
        (void)table.answer(newFlow(port), NewFlowVerdict::drop(), now);
        // Gives each decision an age of its own, so that it is clear which are the oldest.
        now += 1s;
    }
    // The next admission sweeps down to three quarters of the capacity.
    connection.sourcePort = 9;
    EXPECT_EQ(applied(admit(10)), PacketVerdict::reject);
    // Three quarters of 8 is 6: of the ports 1 to 9, the latest six, 4 to 9, stay. Port 9
    // therefore still had its verdict, and port 1 is decided anew.
    EXPECT_EQ(table.decidedFlows(), 6u);
    connection.sourcePort = 1;
    EXPECT_TRUE(std::holds_alternative<FlowTable::Decide>(admit(11)));
}

TEST_F(FlowTableTest, AllowedFlowsThatAskForReportsAreFollowed) {
    (void)table.answer(newFlow(1), NewFlowVerdict::allow().reporting(StatisticsReportFrequency::low), now);
    const auto other = testing::key(IPPROTO_UDP, "10.0.0.2", 40001, "192.0.2.7", 443);
    // Allowed below without asking for reports, so it must never show up among the followed flows.
    const auto quiet = table.admit(other, {.id = 2}, 7, PacketDirection::inbound, now);
    (void)table.answer(std::get<FlowTable::Decide>(quiet).uuid, NewFlowVerdict::allow(), now);

    EXPECT_TRUE(table.statisticsDue(now + 4s).empty());
    const auto due = table.statisticsDue(now + 5s);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].key, connection);
    EXPECT_EQ(due[0].direction, PacketDirection::outbound);
    // Asking changes the table: the pass at 5 s set the next time to 10 s, so 9 s is too early.
    EXPECT_TRUE(table.statisticsDue(now + 9s).empty());
    EXPECT_EQ(table.statisticsDue(now + 10s).size(), 1u);

    table.noteTotals(connection, 300, 120);
    const auto taken = table.takeReported(connection);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->bytesIn, 300);
    EXPECT_EQ(taken->bytesOut, 120);
    // The first take ended the following, so a close seen twice is reported once.
    EXPECT_FALSE(table.takeReported(connection));
    EXPECT_FALSE(table.takeReported(other));
}

TEST_F(FlowTableTest, FlowsOfOneFrequencyFallDueTogether) {
    const auto low = NewFlowVerdict::allow().reporting(StatisticsReportFrequency::low);
    for (std::uint16_t port = 1; port <= 3; ++port) {
        connection.sourcePort = port;
        (void)table.answer(newFlow(port), low, now);
        now += 2s;
    }
    // Decided at 0, 2 and 4 s: one pass at 5 s has all three, none is due
    // in the seconds between, and the next pass has all three again.
    EXPECT_EQ(table.statisticsDue(Instant(5s)).size(), 3u);
    // Counted from their own decisions, the flows of 2 and 4 s would fall due at 7 and 9 s, and
    // each would need its own pass.
    for (const auto second : {6s, 7s, 8s, 9s}) EXPECT_TRUE(table.statisticsDue(Instant(second)).empty());
    EXPECT_EQ(table.statisticsDue(Instant(10s)).size(), 3u);
}

TEST(FlowTableCompaction, GivesBackTheRoomABurstLeftAndOnlyThen) {
    std::uint64_t uuids = 0;
    // The default decisionCapacity applies here; the fixture's 8 would sweep away nearly all of
    // the burst's verdicts.
    FlowTable table({.pendingCapacity = 100000, .makeUuid = [&] { return FlowUuid::numbered(++uuids); }});
    EXPECT_FALSE(table.compact());
    std::vector<ConnectionKey> burst;
    for (std::uint16_t port = 1; port <= 20000; ++port) {
        burst.push_back(testing::key(IPPROTO_UDP, "10.0.0.2", port, "192.0.2.7", 53));
        // Inode 0, no socket found, still makes a flow to decide.
        const auto admission = table.admit(burst.back(), {.id = port}, 0, PacketDirection::outbound, Instant{});
        (void)table.answer(std::get<FlowTable::Decide>(admission).uuid,
                           NewFlowVerdict::allow().reporting(StatisticsReportFrequency::low), Instant{});
    }
    EXPECT_FALSE(table.compact()) << "nothing to give back while the flows last";
    // Verdicts and followed flows are kept in separate tables, so each connection is taken out of
    // both before the room can be given back.
    for (const auto& key : burst) {
        (void)table.takeReported(key);
        table.forget(key);
    }
    EXPECT_TRUE(table.compact());
    EXPECT_FALSE(table.compact());
}

TEST(StatisticsInterval, FollowsTheFrequency) {
    // Zero stands for no periodic reports, not for a report at every pass.
    EXPECT_EQ(statisticsInterval(StatisticsReportFrequency::none), 0s);
    EXPECT_EQ(statisticsInterval(StatisticsReportFrequency::low), 5s);
    EXPECT_EQ(statisticsInterval(StatisticsReportFrequency::medium), 2s);
    EXPECT_EQ(statisticsInterval(StatisticsReportFrequency::high), 1s);
}

}  // namespace
}  // namespace brackenfold::platform::netfilter_filter
