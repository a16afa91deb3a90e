/*
 * Exercises the shared update methods of FlowStore through the in-memory store, with a hand-driven
 * clock so that times can be compared exactly. The fixture keeps at most one flow, under a fixed
 * id: add puts it in with a chosen state, and stored reads it back after the update.
 */
#include "core/store/flow_store.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "core/store/in_memory_flow_store.hpp"

namespace nerit::store {
namespace {

using flow::FlowState;
using namespace std::chrono_literals;

const flow::Instant kStart = flow::from_unix_ms(1'700'000'000'000);
const flow::FlowId kId{7};

class FlowUpdates : public testing::Test {
protected:
    // Declared before the store because members are initialised in order and the store takes this
    // clock. Sharing it lets a test move the time the store sees.
    std::shared_ptr<flow::ManualClock> clock = std::make_shared<flow::ManualClock>(kStart);
    InMemoryFlowStore store{clock};

    void add(FlowState state, std::optional<std::string> host = std::nullopt) {
        flow::Flow flow = flow::Flow::create(kId, flow::ProcessInfo{.name = "app"}, flow::Endpoint{.host = host},
                                             flow::Proto::Tcp, flow::Direction::Outbound, clock->now());
        // The state is set after creation so a test can start from any state, Closed included.
        flow.state = state;
        store.upsert(std::move(flow));
    }
    // Dereferences unchecked, so call it only after add.
    flow::Flow stored() const { return *store.get(kId); }
};

TEST_F(FlowUpdates, StatsSetTheRunningTotalsAndRefreshLastSeen) {
    add(FlowState::Allowed);
    clock->advance(5s);
    store.record_stats(kId, 900, 100, false);
    clock->advance(5s);
    // Lower totals than before are taken as they come: they are not increments.
    store.record_stats(kId, 40, 30, false);

    const flow::Flow flow = stored();
    EXPECT_EQ(flow.bytes_in, 40u);
    EXPECT_EQ(flow.bytes_out, 30u);
    // The second update comes after two advances of 5 s, so last_seen is the start plus 10 s while
    // first_seen stays put.
    EXPECT_EQ(flow.last_seen, kStart + 10s);
    EXPECT_EQ(flow.first_seen, kStart);
    EXPECT_EQ(flow.state, FlowState::Allowed);
}

// The state before, the flag given to record_stats, and the state expected after.
struct CloseCase {
    FlowState before;
    bool closed;
    FlowState after;
};

class StatsState : public FlowUpdates, public testing::WithParamInterface<CloseCase> {};

TEST_P(StatsState, ClosedDecidesTheStateAlone) {
    add(GetParam().before);
    store.record_stats(kId, 1, 1, GetParam().closed);
    EXPECT_EQ(stored().state, GetParam().after);
}

// With the flag false the state is kept, so a closed flow is not reopened by late counts. With it
// true each starting state ends as Closed, Denied and Pending included.
INSTANTIATE_TEST_SUITE_P(Cases, StatsState,
                         testing::Values(CloseCase{FlowState::Denied, false, FlowState::Denied},
                                         CloseCase{FlowState::Denied, true, FlowState::Closed},
                                         CloseCase{FlowState::Pending, false, FlowState::Pending},
                                         CloseCase{FlowState::Pending, true, FlowState::Closed},
                                         CloseCase{FlowState::Allowed, true, FlowState::Closed},
                                         CloseCase{FlowState::Closed, false, FlowState::Closed}));

TEST_F(FlowUpdates, UnknownIdsChangeAndAddNothing) {
    store.record_stats(kId, 1, 1, true);
    store.record_host(kId, "example.com");
    // An upsert of a made-up flow for the unknown id would leave the store non-empty.
    EXPECT_TRUE(store.is_empty());
}

TEST_F(FlowUpdates, AHostIsFilledOnlyWhenAbsent) {
    add(FlowState::Allowed);
    // Moves time on so that a naming that touched last_seen would show in the last check.
    clock->advance(5s);
    store.record_host(kId, "first.example");
    store.record_host(kId, "second.example");
    EXPECT_EQ(stored().endpoint.host, "first.example");
    EXPECT_EQ(stored().last_seen, kStart) << "naming is not activity";
}

TEST_F(FlowUpdates, AnEmptyHostIsStillAHost) {
    // An empty string is still a present optional, so the later name must not replace it.
    add(FlowState::Allowed, "");
    store.record_host(kId, "example.com");
    EXPECT_EQ(stored().endpoint.host, "");
}

}  // namespace
}  // namespace nerit::store
