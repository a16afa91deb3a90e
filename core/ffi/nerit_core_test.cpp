/*
 * Checks NeritCore from the outside: flows are fed in through observe, and the results are read
 * from the monitor views, the staged list and the store itself. The tests cover labelling from DNS
 * without a verdict, and the release of flows that retired more than a minute ago. The second test
 * uses a manual clock, so ages are exact and do not depend on how long the test takes.
 */
#include "core/ffi/nerit_core.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "core/store/in_memory_flow_store.hpp"

namespace nerit {
namespace {

flow::Flow make_flow(std::uint64_t id, std::string name, std::optional<std::string> host) {
    return flow::Flow::create(flow::FlowId{id}, flow::ProcessInfo{.name = std::move(name)},
                              flow::Endpoint{.host = std::move(host), .ip = *flow::IpAddress::parse("192.0.2.9")},
                              flow::Proto::Udp, flow::Direction::Outbound, flow::from_unix_ms(0));
}

TEST(NeritCore, ObserveTracksAndLabelsWithoutAVerdict) {
    // With a policy that denies by default, an observe that judged its flows would leave them
    // denied and staged, which the checks on the staged list and on Pending would catch.
    NeritCore core(rules::DefaultPolicy::SilentDeny, flow::system_clock());
    core.record_dns_answers({{*flow::IpAddress::parse("192.0.2.9"), "learned.example"}});

    core.observe(make_flow(1, "b", std::nullopt));
    core.observe(make_flow(2, "a", "given.example"));

    EXPECT_TRUE(core.staged().empty()) << "observing judges nothing, so nothing retires";
    const auto groups = core.monitor_snapshot();
    ASSERT_EQ(groups.size(), 2u);
    // The groups come ordered by application name: "a" is first although "b" was observed first.
    EXPECT_EQ(groups[0].first, "a");
    EXPECT_EQ(groups[0].second.at(0).endpoint.host, "given.example");
    EXPECT_EQ(groups[1].first, "b");
    EXPECT_EQ(groups[1].second.at(0).endpoint.host, "learned.example");
    EXPECT_EQ(groups[1].second.at(0).state, flow::FlowState::Pending);
    EXPECT_EQ(core.live_count(), 2u);
}

// The monitor shows retired flows for a minute; after that the core lets go
// of them, so the memory a flood of short flows took comes back once it ends.
TEST(NeritCoreMonitor, LetsGoOfFlowsRetiredLongerThanItsMinuteAgo) {
    struct Case {
        const char* name;
        flow::FlowState state;
        std::chrono::seconds last_seen_ago;
        bool kept;  // and shown by the monitor
    };
    // The ages lie on both sides of the 60-second limit for retired flows. Allowed and pending
    // flows are not retired, so ten quiet minutes must not remove them.
    const Case cases[] = {
        {"closed 61 s ago", flow::FlowState::Closed, std::chrono::seconds(61), false},
        {"denied 2 min ago", flow::FlowState::Denied, std::chrono::minutes(2), false},
        {"closed 30 s ago", flow::FlowState::Closed, std::chrono::seconds(30), true},
        {"denied just now", flow::FlowState::Denied, std::chrono::seconds(0), true},
        {"allowed and quiet for 10 min", flow::FlowState::Allowed, std::chrono::minutes(10), true},
        {"pending for 10 min", flow::FlowState::Pending, std::chrono::minutes(10), true},
    };
    const flow::Instant now = flow::from_unix_ms(1'700'000'000'000);
    const auto clock = std::make_shared<flow::ManualClock>(now);
    auto owned = std::make_unique<store::InMemoryFlowStore>(clock);
    // Taken before ownership moves into the core. Moving the unique_ptr does not move the store,
    // so the reference stays valid as long as the core lives.
    const store::InMemoryFlowStore& store = *owned;
    NeritCore core(rules::DefaultPolicy::SilentAllow, clock, std::move(owned));
    std::uint64_t id = 0;
    for (const Case& c : cases) {
        // Ids run from 1 to 6 in the order of the cases; the loop below counts again from zero to
        // match each case to its flow.
        flow::Flow flow = make_flow(++id, c.name, std::nullopt);
        flow.state = c.state;
        flow.last_seen = now - c.last_seen_ago;
        core.observe(std::move(flow));
    }

    // This call does the forgetting, so it has to run before the store is inspected.
    const auto shown = core.monitor_flows();

    id = 0;
    std::size_t kept = 0;
    for (const Case& c : cases) {
        const flow::FlowId flow_id{++id};
        const bool is_shown =
            std::any_of(shown.begin(), shown.end(), [&](const flow::Flow& flow) { return flow.id == flow_id; });
        EXPECT_EQ(is_shown, c.kept) << c.name;
        // Looking in the store as well tells a flow that was really released from one that the
        // monitor merely hides.
        EXPECT_EQ(store.get(flow_id).has_value(), c.kept) << c.name;
        if (c.kept) ++kept;
    }
    // Four of the six cases are kept, so a store that held on to anything else would fail here.
    EXPECT_EQ(store.len(), kept);
}

}  // namespace
}  // namespace nerit
