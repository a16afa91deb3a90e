/*
 * Checks the cache through record and lookup alone: eviction order, the capacity limits, ignored
 * empty names, and keys and names kept exactly as given. Small capacities make an eviction visible
 * after two or three records.
 */
#include "core/store/dns_cache.hpp"

#include <gtest/gtest.h>

namespace nerit::store {
namespace {

// Dereferences the parse result unchecked, so pass only valid address literals.
flow::IpAddress ip(const char* text) { return *flow::IpAddress::parse(text); }

TEST(DnsCache, EvictsByFirstArrivalNotByLastUpdate) {
    DnsCache cache = DnsCache::with_capacity(2);
    cache.record(ip("192.0.2.1"), "a.example");
    cache.record(ip("192.0.2.2"), "b.example");
    // Renames the oldest address without moving it back in line, so the third address below still
    // evicts it.
    cache.record(ip("192.0.2.1"), "a2.example");
    cache.record(ip("192.0.2.3"), "c.example");

    EXPECT_EQ(cache.lookup(ip("192.0.2.1")), std::nullopt);
    EXPECT_EQ(cache.lookup(ip("192.0.2.2")), "b.example");
    EXPECT_EQ(cache.lookup(ip("192.0.2.3")), "c.example");
}

TEST(DnsCache, CapacityOneAndZeroKeepOneAddress) {
    // Capacity 0 must act like 1; otherwise an address would be evicted as soon as it was
    // recorded.
    for (const std::size_t capacity : {0u, 1u}) {
        DnsCache cache = DnsCache::with_capacity(capacity);
        cache.record(ip("192.0.2.1"), "a.example");
        EXPECT_EQ(cache.lookup(ip("192.0.2.1")), "a.example") << capacity;
        cache.record(ip("192.0.2.2"), "b.example");
        EXPECT_EQ(cache.lookup(ip("192.0.2.1")), std::nullopt) << capacity;
        EXPECT_EQ(cache.lookup(ip("192.0.2.2")), "b.example") << capacity;
    }
}

TEST(DnsCache, AnEmptyNameChangesNothing) {
    DnsCache cache = DnsCache::with_capacity(1);
    cache.record(ip("192.0.2.1"), "a.example");
    cache.record(ip("192.0.2.1"), "");
    // With room for one address, storing this one would push out the first, so both lookups below
    // would notice.
    cache.record(ip("192.0.2.2"), "");
    EXPECT_EQ(cache.lookup(ip("192.0.2.1")), "a.example");
    EXPECT_EQ(cache.lookup(ip("192.0.2.2")), std::nullopt);
}

// The mapped form must not be folded into plain IPv4, or the second record would overwrite the
// first name.
TEST(DnsCache, IPv4AndItsMappedFormAreSeparateEntries) {
    DnsCache cache;
    cache.record(ip("192.0.2.1"), "v4.example");
    cache.record(ip("::ffff:192.0.2.1"), "mapped.example");
    EXPECT_EQ(cache.lookup(ip("192.0.2.1")), "v4.example");
    EXPECT_EQ(cache.lookup(ip("::ffff:192.0.2.1")), "mapped.example");
}

TEST(DnsCache, DefaultCapacityKeeps8192Addresses) {
    DnsCache cache;
    for (std::uint32_t i = 0; i <= 8192; ++i) {
        // Spreads i over the low three octets: 8192 is 32 * 256, which gives 10.0.32.0.
        const std::array<std::uint8_t, 4> octets{10, static_cast<std::uint8_t>(i >> 16),
                                                 static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
        cache.record(flow::IpAddress::v4(octets), "n" + std::to_string(i));
    }
    EXPECT_EQ(cache.lookup(ip("10.0.0.0")), std::nullopt);
    EXPECT_EQ(cache.lookup(ip("10.0.0.1")), "n1");
    EXPECT_EQ(cache.lookup(ip("10.0.32.0")), "n8192");
}

TEST(DnsCache, NamesComeBackExactlyAsRecorded) {
    DnsCache cache;
    cache.record(ip("2001:db8::1"), " Mixed.Case.EXAMPLE ");
    EXPECT_EQ(cache.lookup(ip("2001:db8::1")), " Mixed.Case.EXAMPLE ");
}

}  // namespace
}  // namespace nerit::store
