#include "core/ffi/nerit_core.hpp"

#include <gtest/gtest.h>

namespace nerit {
namespace {

flow::Flow make_flow(std::uint64_t id, std::string name, std::optional<std::string> host) {
    return flow::Flow::create(flow::FlowId{id}, flow::ProcessInfo{.name = std::move(name)},
                              flow::Endpoint{.host = std::move(host), .ip = *flow::IpAddress::parse("192.0.2.9")},
                              flow::Proto::Udp, flow::Direction::Outbound, flow::from_unix_ms(0));
}

TEST(NeritCore, ObserveTracksAndLabelsWithoutAVerdict) {
    NeritCore core(rules::DefaultPolicy::SilentDeny, flow::system_clock());
    core.record_dns_answers({{*flow::IpAddress::parse("192.0.2.9"), "learned.example"}});

    core.observe(make_flow(1, "b", std::nullopt));
    core.observe(make_flow(2, "a", "given.example"));

    EXPECT_TRUE(core.staged().empty()) << "observing judges nothing, so nothing retires";
    const auto groups = core.monitor_snapshot();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].first, "a");
    EXPECT_EQ(groups[0].second.at(0).endpoint.host, "given.example");
    EXPECT_EQ(groups[1].first, "b");
    EXPECT_EQ(groups[1].second.at(0).endpoint.host, "learned.example");
    EXPECT_EQ(groups[1].second.at(0).state, flow::FlowState::Pending);
    EXPECT_EQ(core.live_count(), 2u);
}

}  // namespace
}  // namespace nerit
