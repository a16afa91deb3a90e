/*
 * Checks process identity, the life of a flow record and the clock helpers. Times are built with
 * from_unix_ms, so no test reads the wall clock or sleeps.
 */
#include "core/flow/flow.hpp"

#include <gtest/gtest.h>

namespace nerit::flow {
namespace {

TEST(ProcessIdentity, PresenceDecidesNotContent) {
    ProcessInfo process{.signing_id = std::string(), .path = "/usr/bin/curl"};
    ASSERT_TRUE(std::holds_alternative<SignatureIdentity>(process.identity()));
    EXPECT_EQ(std::get<SignatureIdentity>(process.identity()).id, "");

    // Dropping the optional, not emptying its text, is what lets the path take over; dropping the
    // path in turn leaves the unknown identity.
    process.signing_id.reset();
    ASSERT_TRUE(std::holds_alternative<PathIdentity>(process.identity()));
    EXPECT_EQ(std::get<PathIdentity>(process.identity()).path, "/usr/bin/curl");

    process.path.reset();
    EXPECT_TRUE(std::holds_alternative<UnknownIdentity>(process.identity()));
}

TEST(Flow, CreateStartsPendingWithNoBytes) {
    const Instant now = from_unix_ms(1'700'000'000'123);
    const Flow flow = Flow::create(FlowId{7}, {}, {}, Proto::Tcp, Direction::Inbound, now);
    EXPECT_EQ(flow.state, FlowState::Pending);
    EXPECT_EQ(flow.first_seen, now);
    EXPECT_EQ(flow.last_seen, now);
    EXPECT_EQ(flow.bytes_in + flow.bytes_out, 0u);
}

TEST(Flow, RecordBytesAddsAndTouches) {
    Flow flow = Flow::create(FlowId{1}, {}, {}, Proto::Udp, Direction::Outbound, from_unix_ms(0));
    flow.record_bytes(10, 20, from_unix_ms(5));
    // The second call shows that counts add up (10 + 1 sent, 20 + 2 received) and that only
    // last_seen moves.
    flow.record_bytes(1, 2, from_unix_ms(9));
    EXPECT_EQ(flow.bytes_out, 11u);
    EXPECT_EQ(flow.bytes_in, 22u);
    EXPECT_EQ(flow.last_seen, from_unix_ms(9));
    EXPECT_EQ(flow.first_seen, from_unix_ms(0));
}

TEST(Flow, EndpointLabelPrefersHostAndNeverBracketsIpv6) {
    Flow flow = Flow::create(FlowId{1}, {}, {.ip = *IpAddress::parse("2001:db8::1"), .port = 443}, Proto::Tcp,
                             Direction::Outbound, from_unix_ms(0));
    // The last colon separates the port, which the label alone does not reveal for an IPv6
    // address.
    EXPECT_EQ(flow.endpoint_label(), "2001:db8::1:443");
    flow.endpoint.host = "example.org";
    EXPECT_EQ(flow.endpoint_label(), "example.org:443");
}

TEST(Clock, UnixMillisecondsTruncateTowardZero) {
    // One nanosecond short of 2 ms gives 1, and its negative gives -1 where rounding down would
    // give -2.
    EXPECT_EQ(to_unix_ms(Instant(std::chrono::nanoseconds(1'999'999))), 1);
    EXPECT_EQ(to_unix_ms(Instant(std::chrono::nanoseconds(-1'999'999))), -1);
}

TEST(Clock, ManualClockMovesOnlyWhenTold) {
    ManualClock clock(from_unix_ms(1000));
    EXPECT_EQ(to_unix_ms(clock.now()), 1000);
    // 1,000 ms plus 60 s makes 61,000 ms.
    clock.advance(std::chrono::seconds(60));
    EXPECT_EQ(to_unix_ms(clock.now()), 61'000);
}

}  // namespace
}  // namespace nerit::flow
