/*
 * Checks which range texts IpCidr accepts and which addresses a parsed range holds, using case
 * tables that print the failing text.
 */
#include "core/catalog/ip_cidr.hpp"

#include <gtest/gtest.h>

namespace nerit::catalog {
namespace {

// Dereferences without a check, so the text must be a valid address.
flow::IpAddress address(const char* text) { return *flow::IpAddress::parse(text); }

TEST(IpCidr, ParsesPrefixLengthsWithinTheFamilyLimit) {
    struct Case {
        const char* text;
        std::optional<unsigned> prefix_length;
    };
    const Case cases[] = {
        {"10.0.0.0/8", 8},       {"10.0.0.0/+8", 8},      {"10.0.0.0/008", 8},   {"0.0.0.0/0", 0},
        {"1.2.3.4/32", 32},      {"::/128", 128},         {" ::1 / 128 ", 128},  {"10.0.0.0/33", std::nullopt},
        {"::/129", std::nullopt}, {"::/256", std::nullopt}, {"10.0.0.0/", std::nullopt}, {"10.0.0.0/+", std::nullopt},
        {"10.0.0.0/-1", std::nullopt}, {"10.0.0.0/8/8", std::nullopt}, {"10.0.0.0", std::nullopt},
        {"10.0.0/8", std::nullopt}, {"[::1]/128", std::nullopt}, {"fe80::1%eth0/64", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = IpCidr::parse(c.text);
        ASSERT_EQ(parsed.has_value(), c.prefix_length.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->prefix_length, *c.prefix_length) << c.text;
        }
    }
}

TEST(IpCidr, ContainsComparesOnlyTheLeadingPrefixBitsOfTheSameFamily) {
    struct Case {
        const char* range;
        const char* candidate;
        bool contained;
    };
    // The /28 cases compare three bytes and then the high half of the fourth: 0x0f agrees with
    // 0x00 there, 0x10 does not. The last case shows that an IPv4 candidate is not matched against
    // the IPv4-mapped IPv6 range.
    const Case cases[] = {
        {"17.0.0.0/8", "17.250.1.1", true},
        {"17.0.0.0/8", "18.0.0.0", false},
        {"17.1.2.3/8", "17.9.9.9", true},  // bits beyond the prefix are ignored
        {"172.16.0.0/12", "172.31.255.255", true},
        {"172.16.0.0/12", "172.32.0.1", false},
        {"8.8.8.8/32", "8.8.8.8", true},
        {"8.8.8.8/32", "8.8.8.9", false},
        {"0.0.0.0/0", "255.255.255.255", true},
        {"0.0.0.0/0", "::", false},
        {"::/0", "1.2.3.4", false},
        {"::/0", "2001:db8::1", true},
        {"2600:1900::/28", "2600:190f:ffff::1", true},
        {"2600:1900::/28", "2600:1910::1", false},
        {"::ffff:0:0/96", "1.2.3.4", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IpCidr::parse(c.range)->contains(address(c.candidate)), c.contained)
            << c.range << " " << c.candidate;
    }
}

}  // namespace
}  // namespace nerit::catalog
