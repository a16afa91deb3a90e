/*
 * Exercises InMemoryFlowStore through its public calls, mostly around the size at which an insert
 * starts to prune. The fixture holds a manual clock and a store built on it, and fills the store
 * with numbered flows of which a leading run is closed. Tests then push the store one flow past
 * its threshold and read length, threshold and single ids to see what went. The remaining tests
 * cover replacement, the snapshot's grace period, grouping by name and the live count.
 */
#include "core/store/in_memory_flow_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace nerit::store {
namespace {

using flow::FlowState;
using namespace std::chrono_literals;

// A fixed instant, so that ages are exact offsets and no result depends on the time of the run.
const flow::Instant kStart = flow::from_unix_ms(1'700'000'000'000);

// The last argument is the flow's last_seen, which decides both the prune order and the grace
// period.
flow::Flow make_flow(std::uint64_t id, FlowState state, flow::Instant last_seen, std::string name = "app") {
    flow::Flow flow = flow::Flow::create(flow::FlowId{id}, flow::ProcessInfo{.name = std::move(name)},
                                         flow::Endpoint{}, flow::Proto::Tcp, flow::Direction::Outbound, last_seen);
    // Set afterwards, because create takes no state.
    flow.state = state;
    return flow;
}

class InMemoryFlowStoreTest : public testing::Test {
protected:
    // Declared before the store: members are initialised in this order, and the store's
    // constructor takes the clock.
    std::shared_ptr<flow::ManualClock> clock = std::make_shared<flow::ManualClock>(kStart);
    InMemoryFlowStore store{clock};

    // Ids 1..count; the first `retired` are closed, each a second older than the next.
    void fill(std::size_t count, std::size_t retired) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto id = static_cast<std::uint64_t>(i + 1);
            // The closed flows get the lowest ids and the earliest times, so the oldest retired
            // ones are known by id.
            const FlowState state = i < retired ? FlowState::Closed : FlowState::Allowed;
            store.upsert(make_flow(id, state, kStart + std::chrono::seconds(i)));
        }
    }
};

struct PruneCase {
    const char* name;
    std::size_t retired;  // of the first 8192 flows
    std::size_t len_after;
    std::size_t prune_at_after;
};
// Lets a failing case print its name instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const PruneCase& c) { return out << c.name; }


class PruneOnInsert : public InMemoryFlowStoreTest, public testing::WithParamInterface<PruneCase> {};

TEST_P(PruneOnInsert, The8193rdIdPrunesRetiredFlowsOnly) {
    fill(8192, GetParam().retired);
    ASSERT_EQ(store.len(), 8192u) << "8192 flows never prune";
    ASSERT_EQ(store.prune_at(), 8192u);

    // An id outside 1..8192 adds an entry rather than replacing one, giving 8193 > 8192. Being
    // live, it cannot be pruned itself.
    store.upsert(make_flow(100'000, FlowState::Allowed, kStart));

    EXPECT_EQ(store.len(), GetParam().len_after);
    EXPECT_EQ(store.prune_at(), GetParam().prune_at_after);
    // The + 1 is the live newcomer: with 2000 retired, 8192 - 2000 + 1 = 6193 flows stay live.
    const std::size_t live = 8192 - GetParam().retired + 1;
    EXPECT_EQ(store.live().size(), live) << "live flows are never pruned";
}

// The excess is 8193 - 7168 = 1025. With 2000 or 1025 retired that many go, leaving 7168. With 100
// only those go, leaving 8093, which is still within 8192. With none, 8193 stay and the threshold
// becomes 8193 + 1024 = 9217.
INSTANTIATE_TEST_SUITE_P(Cases, PruneOnInsert,
                         testing::Values(PruneCase{"EnoughRetired", 2000, 7168, 8192},
                                         PruneCase{"ExactlyTheExcessRetired", 1025, 7168, 8192},
                                         PruneCase{"TooFewRetired", 100, 8093, 8192},
                                         PruneCase{"AllLive", 0, 8193, 9217}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(InMemoryFlowStoreTest, APruneRemovesTheOldestRetiredFlows) {
    fill(8192, 2000);
    store.upsert(make_flow(100'000, FlowState::Allowed, kStart));
    // Ids 1..1025 were the oldest retired; 1026..2000 stay.
    EXPECT_FALSE(store.get(flow::FlowId{1}).has_value());
    EXPECT_FALSE(store.get(flow::FlowId{1025}).has_value());
    // First id past the cut: 1025 older ones were enough.
    EXPECT_TRUE(store.get(flow::FlowId{1026}).has_value());
    EXPECT_TRUE(store.get(flow::FlowId{2000}).has_value());
}

TEST_F(InMemoryFlowStoreTest, AfterAFullPruneTheNextComes1025IdsLater) {
    fill(8192, 3000);
    store.upsert(make_flow(100'000, FlowState::Closed, kStart));
    ASSERT_EQ(store.len(), 7168u);
    // 7168 + 1024 = 8192, which equals the threshold without passing it, so nothing is pruned yet.
    for (std::uint64_t id = 200'000; id < 200'000 + 1024; ++id) store.upsert(make_flow(id, FlowState::Closed, kStart));
    EXPECT_EQ(store.len(), 8192u);
    // The 8193rd entry makes the excess 1025 again. The 1025 newcomers share the earliest time, so
    // exactly they go.
    store.upsert(make_flow(300'000, FlowState::Closed, kStart));
    EXPECT_EQ(store.len(), 7168u);
}

TEST_F(InMemoryFlowStoreTest, WithOnlyLiveFlowsTheThresholdMovesUp) {
    // The 8193rd live flow triggers a prune that finds no candidates, which raises the threshold
    // to 9217.
    fill(8193, 0);
    ASSERT_EQ(store.prune_at(), 9217u);
    // Retired newcomers make each prune visible: 1024 fit under the threshold...
    for (std::uint64_t id = 200'000; id < 200'000 + 1024; ++id) store.upsert(make_flow(id, FlowState::Closed, kStart));
    EXPECT_EQ(store.len(), 9217u);
    // ...the 1025th prunes them all, and the threshold stays 1024 above.
    store.upsert(make_flow(300'000, FlowState::Closed, kStart));
    // At 9218 entries the excess is 2050, but only the 1025 retired newcomers can go.
    EXPECT_EQ(store.len(), 8193u);
    EXPECT_EQ(store.prune_at(), 9217u);
}

TEST_F(InMemoryFlowStoreTest, ReinsertingAnIdReplacesItWithoutPruning) {
    fill(8192, 2000);
    // Id 5000 is already stored, so the size stays at 8192 and the threshold is not passed.
    flow::Flow replacement = make_flow(5000, FlowState::Allowed, kStart, "replacement");
    store.upsert(replacement);
    EXPECT_EQ(store.len(), 8192u);
    EXPECT_EQ(store.get(flow::FlowId{5000})->process.name, "replacement");
}

TEST_F(InMemoryFlowStoreTest, SnapshotKeepsRetiredFlowsForTheGraceOnly) {
    clock->set(kStart + 1h);
    const flow::Instant now = clock->now();
    store.upsert(make_flow(1, FlowState::Closed, now - 60s));
    // One nanosecond past the cutoff is too old, while flow 1, exactly on it, still counts: the
    // comparison is inclusive.
    store.upsert(make_flow(2, FlowState::Denied, now - 60s - 1ns));
    store.upsert(make_flow(3, FlowState::Closed, now - 61s));
    // Live flows appear whatever their age, so the two a day old are kept.
    store.upsert(make_flow(4, FlowState::Pending, now - 24h));
    store.upsert(make_flow(5, FlowState::Allowed, now - 24h));

    std::vector<std::uint64_t> ids;
    for (const flow::Flow& flow : store.snapshot(60)) ids.push_back(flow.id.value);
    // Compared without order, since the store walks a hash map.
    EXPECT_THAT(ids, testing::UnorderedElementsAre(1u, 4u, 5u));
    EXPECT_EQ(store.len(), 5u) << "leaving the snapshot is not leaving the store";
}

TEST_F(InMemoryFlowStoreTest, GroupsLiveFlowsByExactNameInByteOrder) {
    store.upsert(make_flow(1, FlowState::Allowed, kStart, "viewer"));
    store.upsert(make_flow(2, FlowState::Pending, kStart, "Viewer"));
    store.upsert(make_flow(3, FlowState::Allowed, kStart, "zebra"));
    store.upsert(make_flow(4, FlowState::Allowed, kStart, "Zebra"));
    store.upsert(make_flow(5, FlowState::Allowed, kStart, "viewer"));
    store.upsert(make_flow(6, FlowState::Allowed, kStart, "view"));
    // The only flow of its name and retired, so the name must not appear as an empty group.
    store.upsert(make_flow(7, FlowState::Closed, kStart, "mailer"));
    store.upsert(make_flow(8, FlowState::Allowed, kStart, "\xc3\xa9t\xc3\xa9"));

    std::vector<std::string> names;
    std::size_t viewer_flows = 0;
    for (const auto& [name, flows] : store.grouped_by_app()) {
        names.push_back(name);
        if (name == "viewer") viewer_flows = flows.size();
    }
    // 'V' and 'Z' are below 'v', "view" precedes "viewer" as its prefix, and the lead byte 0xC3
    // comes after 'z' (0x7A) only because bytes compare as unsigned.
    EXPECT_THAT(names, testing::ElementsAre("Viewer", "Zebra", "view", "viewer", "zebra", "\xc3\xa9t\xc3\xa9"));
    EXPECT_EQ(viewer_flows, 2u);
}

TEST_F(InMemoryFlowStoreTest, LiveAndLenDifferByTheRetiredFlows) {
    EXPECT_TRUE(store.is_empty());
    store.upsert(make_flow(1, FlowState::Pending, kStart));
    store.upsert(make_flow(2, FlowState::Allowed, kStart));
    store.upsert(make_flow(3, FlowState::Denied, kStart));
    store.upsert(make_flow(4, FlowState::Closed, kStart));
    EXPECT_EQ(store.len(), 4u);
    // Pending and Allowed count as live; Denied and Closed are retired but still stored.
    EXPECT_EQ(store.live().size(), 2u);
    EXPECT_FALSE(store.is_empty());
}

}  // namespace
}  // namespace nerit::store
