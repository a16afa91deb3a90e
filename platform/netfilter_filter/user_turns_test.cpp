#include "platform/netfilter_filter/user_turns.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace brackenfold::platform::netfilter_filter {
namespace {

// Packet `id` of `user`, or of no user.
UserTurns::Waiting packet(std::uint32_t id, std::optional<std::uint32_t> user) {
    QueuedPacket queued;
    queued.id = id;
    queued.uid = user;
    return {.ticket = {.queue = 0, .id = id}, .packet = queued};
}

std::vector<std::uint32_t> judgedInTurn(UserTurns& turns) {
    std::vector<std::uint32_t> ids;
    while (auto next = turns.next()) ids.push_back(next->ticket.id);
    return ids;
}

TEST(UserTurns, EachUserWithPacketsWaitingHasATurnInTheOrderTheyCame) {
    UserTurns turns(64);
    // A flood of one user's first packets; another user's and a packet no
    // user sent (an inbound one) come behind it.
    for (std::uint32_t id = 1; id <= 4; ++id) EXPECT_EQ(turns.add(packet(id, 1000)), std::nullopt);
    EXPECT_EQ(turns.add(packet(10, 1001)), std::nullopt);
    EXPECT_EQ(turns.add(packet(20, std::nullopt)), std::nullopt);
    EXPECT_EQ(turns.add(packet(11, 1001)), std::nullopt);
    // Root's own packets are a user's like any other's.
    EXPECT_EQ(turns.add(packet(30, 0)), std::nullopt);
    EXPECT_EQ(turns.size(), 8u);
    EXPECT_EQ(judgedInTurn(turns), (std::vector<std::uint32_t>{1, 10, 20, 30, 2, 11, 3, 4}));
    EXPECT_TRUE(turns.empty());
    // A user whose line emptied comes behind those already waiting.
    EXPECT_EQ(turns.add(packet(5, 1000)), std::nullopt);
    EXPECT_EQ(turns.add(packet(12, 1001)), std::nullopt);
    EXPECT_EQ(turns.add(packet(6, 1000)), std::nullopt);
    ASSERT_TRUE(turns.next());
    EXPECT_EQ(turns.add(packet(40, 2000)), std::nullopt);
    EXPECT_EQ(judgedInTurn(turns), (std::vector<std::uint32_t>{12, 6, 40}));
}

TEST(UserTurns, WhenFullTheUserWithTheLongestLineGivesUpItsLastPlace) {
    UserTurns turns(4);
    // One user alone may use every place.
    for (std::uint32_t id = 1; id <= 4; ++id) EXPECT_EQ(turns.add(packet(id, 1000)), std::nullopt);
    // Its own next packet finds no room.
    EXPECT_EQ(turns.add(packet(5, 1000)), (PacketTicket{.queue = 0, .id = 5}));
    // Another user's takes the place of its last.
    EXPECT_EQ(turns.add(packet(10, 1001)), (PacketTicket{.queue = 0, .id = 4}));
    EXPECT_EQ(turns.add(packet(20, std::nullopt)), (PacketTicket{.queue = 0, .id = 3}));
    // Two lines of one and one of two: a packet that would make the
    // newcomer's line as long as the longest is turned away itself.
    EXPECT_EQ(turns.add(packet(11, 1001)), (PacketTicket{.queue = 0, .id = 11}));
    EXPECT_EQ(turns.size(), 4u);
    EXPECT_EQ(judgedInTurn(turns), (std::vector<std::uint32_t>{1, 10, 20, 2}));
}

TEST(UserTurns, AStopTakesEveryWaitingPacket) {
    UserTurns turns(8);
    for (std::uint32_t id = 1; id <= 3; ++id) (void)turns.add(packet(id, 1000));
    (void)turns.add(packet(10, std::nullopt));
    auto all = turns.takeAll();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<PacketTicket>{{.queue = 0, .id = 1}, {.queue = 0, .id = 2}, {.queue = 0, .id = 3},
                                               {.queue = 0, .id = 10}}));
    EXPECT_TRUE(turns.empty());
    EXPECT_EQ(turns.next(), std::nullopt);
}

}  // namespace
}  // namespace brackenfold::platform::netfilter_filter
