/*
 * Checks the way from the app's flow information to a flow and back out as a snapshot. Most tests
 * vary one field of a common sample and look at what the snapshot reports, so both conversions are
 * covered together.
 */
#include "core/ffi/flow_conversions.hpp"

#include <gtest/gtest.h>

namespace nerit {
namespace {

FlowInfo sample_info(std::string remote_ip) {
    return FlowInfo{
        .flow_id = 99,
        .pid = 1234,
        .process_name = "Browser",
        .bundle_id = "org.example.browser",
        .signing_id = "org.example.browser",
        .team_id = "TEAM123",
        .apple_signed = false,
        .path = "/usr/lib/browser/browser",
        .remote_host = "example.com",
        .remote_ip = std::move(remote_ip),
        .remote_port = 443,
        .proto = ProtoKind::Udp,
        .direction = DirectionKind::Inbound,
    };
}

TEST(IntoFlow, UnparseableAddressesBecomeUnspecifiedIpv4) {
    // Each text is refused for its own reason: a leading blank, a host name, brackets, nothing at
    // all, a zone suffix, a port.
    for (const char* text : {" 1.2.3.4", "example.com", "[2001:db8::1]", "", "fe80::1%eth0", "1.2.3.4:443"}) {
        const auto snapshot = to_snapshot(into_flow(sample_info(text), flow::from_unix_ms(0)));
        EXPECT_EQ(snapshot.remote_ip, "0.0.0.0") << text;
    }
}

TEST(IntoFlow, AddressesAreReportedInCanonicalForm) {
    struct Case {
        const char* given;
        const char* reported;
    };
    // Leading zeros go and the run of zero groups collapses to a double colon. In the mapped
    // address the last two groups, 0a00 and 0001, are written as 10.0.0.1.
    for (const auto& c : {Case{"2001:0DB8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
                          Case{"0:0:0:0:0:ffff:0a00:0001", "::ffff:10.0.0.1"}, Case{"10.0.0.1", "10.0.0.1"}}) {
        EXPECT_EQ(to_snapshot(into_flow(sample_info(c.given), flow::from_unix_ms(0))).remote_ip, c.reported);
    }
}

TEST(IntoFlow, SnapshotCarriesIdentityButNeverBundleIdOrPath) {
    // One instant fills both first-seen and last-seen, since a new flow has been seen once.
    const flow::Instant now = flow::from_unix_ms(1'765'000'000'456);
    const flow::Flow flow = into_flow(sample_info("93.184.216.34"), now);
    EXPECT_EQ(flow.process.bundle_id, "org.example.browser");
    EXPECT_EQ(flow.process.path, "/usr/lib/browser/browser");

    const FlowSnapshot expected{
        .flow_id = 99,
        .process_name = "Browser",
        .signing_id = "org.example.browser",
        .team_id = "TEAM123",
        .apple_signed = false,
        .pid = 1234,
        .remote_host = "example.com",
        .remote_ip = "93.184.216.34",
        .remote_port = 443,
        .proto = ProtoKind::Udp,
        .direction = DirectionKind::Inbound,
        .bytes_out = 0,
        .bytes_in = 0,
        .first_seen_ms = 1'765'000'000'456,
        .last_seen_ms = 1'765'000'000'456,
        .state = FlowStateKind::Pending,
    };
    // Comparing whole records also catches two fields of the same type being swapped.
    EXPECT_EQ(to_snapshot(flow), expected);
}

TEST(IntoFlow, TextsAreTakenExactlyAsGiven) {
    FlowInfo info = sample_info("1.2.3.4");
    info.signing_id = "";
    // Blanks and capitals survive, so code that compares host names cannot rely on this conversion
    // to normalise them.
    info.remote_host = " Example.COM ";
    const flow::Flow flow = into_flow(info, flow::from_unix_ms(0));
    EXPECT_EQ(flow.process.signing_id, "");
    EXPECT_EQ(flow.endpoint.host, " Example.COM ");
}

TEST(SnapshotTimes, SubMillisecondInstantsTruncate) {
    // This is 5.999999 ms: truncation gives 5, where rounding would give 6.
    flow::Flow flow = into_flow(sample_info("1.2.3.4"), flow::Instant(std::chrono::nanoseconds(5'999'999)));
    // Set by hand because a converted flow starts out pending.
    flow.state = flow::FlowState::Closed;
    const auto snapshot = to_snapshot(flow);
    EXPECT_EQ(snapshot.first_seen_ms, 5);
    EXPECT_EQ(snapshot.state, FlowStateKind::Closed);
}

}  // namespace
}  // namespace nerit
