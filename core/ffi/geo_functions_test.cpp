/*
 * Checks the country lookup before and after its database loads, and the address functions, which
 * need none.
 */
#include "core/ffi/geo_functions.hpp"

#include <gtest/gtest.h>

namespace nerit {
namespace {

// The process has one country lookup, so its whole life is one test.
TEST(GeoFacade, CountryLookupLivesFromTheFirstSuccessfulInit) {
    EXPECT_EQ(geo_lookup("8.8.8.8"), std::nullopt);
    EXPECT_FALSE(geo_init("/nonexistent/dbip-country-lite.mmdb"));
    EXPECT_EQ(geo_lookup("8.8.8.8"), std::nullopt);
    EXPECT_TRUE(geo_init(BRACKENFOLD_TEST_COUNTRY_DB));
    // True despite the bad path, because a database is already loaded.
    EXPECT_TRUE(geo_init("/nonexistent/dbip-country-lite.mmdb"));
    // In the NAT64 form, 808:808 is the bytes 8.8.8.8.
    for (const char* ip : {"8.8.8.8", "::ffff:8.8.8.8", "64:ff9b::808:808", " 8.8.8.8 "}) {
        EXPECT_EQ(geo_lookup(ip), "US") << ip;
    }
    // The longest IPv6 text has 45 characters; this has 46.
    EXPECT_EQ(geo_lookup(std::string(46, '8')), std::nullopt);
}

TEST(GeoFacade, AddressFunctions) {
    EXPECT_EQ(embedded_ipv4_of("64:ff9b::102:304"), "1.2.3.4");
    EXPECT_EQ(embedded_ipv4_of("1.2.3.4"), std::nullopt);
    EXPECT_EQ(normalized_remote_ip("2001:0DB8::0001"), "2001:db8::1");
    EXPECT_EQ(normalized_remote_ip("0.0.0.0"), std::nullopt);
}

}  // namespace
}  // namespace nerit
