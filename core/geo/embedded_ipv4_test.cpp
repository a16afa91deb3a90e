/*
 * Checks which IPv6 prefixes are unwrapped, using near misses that differ from a recognised prefix
 * in one group.
 */
#include "core/geo/embedded_ipv4.hpp"

#include <gtest/gtest.h>

namespace nerit::geo {
namespace {

TEST(UnwrapEmbeddedIpv4, UnwrapsOnlyMappedAndWellKnownNat64Addresses) {
    struct Case {
        const char* address;
        const char* unwrapped;
    };
    const Case cases[] = {
        {"1.2.3.4", "1.2.3.4"},
        {"::ffff:1.2.3.4", "1.2.3.4"},
        {"::ffff:0:0", "0.0.0.0"},
        {"64:ff9b::102:304", "1.2.3.4"},
        {"64:ff9b::1.2.3.4", "1.2.3.4"},
        {"64:ff9b:1::102:304", "64:ff9b:1::102:304"},  // the local-use NAT64 prefix is not unwrapped
        {"::1.2.3.4", "::102:304"},                    // deprecated IPv4-compatible form
        {"::fffe:1.2.3.4", "::fffe:102:304"},
        {"0:0:0:0:1:ffff:102:304", "::1:ffff:102:304"},
        {"2001:db8::1", "2001:db8::1"},
        {"::", "::"},
    };
    for (const auto& c : cases) {
        // The parse result is dereferenced unchecked, so table entries must be valid addresses.
        EXPECT_EQ(unwrap_embedded_ipv4(*flow::IpAddress::parse(c.address)).to_text(), c.unwrapped) << c.address;
    }
}

}  // namespace
}  // namespace nerit::geo
