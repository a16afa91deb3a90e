/*
 * Runs both text functions over tables of input and expected result, where nullopt stands for
 * refusal. The same mapped and NAT64 addresses appear in both tables, because one function unwraps
 * them and the other must not.
 */
#include "core/geo/address_text.hpp"

#include <gtest/gtest.h>

namespace nerit::geo {
namespace {

TEST(EmbeddedIpv4Of, GivesTheCarriedIpv4AddressOnly) {
    struct Case {
        std::string ip;
        std::optional<std::string> embedded;
    };
    // A plain IPv4 address gives nothing, since it carries no other address. Brackets and a zone
    // suffix are refused, and 46 characters are one more than max_address_length.
    const Case cases[] = {
        {"::ffff:1.2.3.4", "1.2.3.4"},
        {"64:ff9b::102:304", "1.2.3.4"},
        {" \t64:FF9B::1.2.3.4 ", "1.2.3.4"},
        {"1.2.3.4", std::nullopt},
        {"2001:db8::1", std::nullopt},
        {"64:ff9b:1::102:304", std::nullopt},
        {"example.com", std::nullopt},
        {"[::ffff:1.2.3.4]", std::nullopt},
        {"::ffff:1.2.3.4%en0", std::nullopt},
        {"", std::nullopt},
        {std::string(46, '1'), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(embedded_ipv4_of(c.ip), c.embedded) << c.ip;
}

TEST(NormalizedRemoteIp, GivesTheCanonicalTextOfRealDestinations) {
    struct Case {
        std::string ip;
        std::optional<std::string> normalized;
    };
    // Of two equally long zero runs the first is shortened, as in 2001:db8::1:0:0:1. All spellings
    // of the unspecified address are refused, in both families.
    const Case cases[] = {
        {" 1.2.3.4 ", "1.2.3.4"},
        {"2001:0DB8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
        {"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
        {"::FFFF:0102:0304", "::ffff:1.2.3.4"},
        {"64:ff9b::102:304", "64:ff9b::102:304"},  // never unwrapped here
        {"::1", "::1"},
        {"0.0.0.0", std::nullopt},
        {"::", std::nullopt},
        {"0:0:0:0:0:0:0:0", std::nullopt},
        {"[::1]", std::nullopt},
        {"fe80::1%en0", std::nullopt},
        {"01.2.3.4", std::nullopt},
        {"1.2.3.4:443", std::nullopt},
        {"example.com", std::nullopt},
        {"", std::nullopt},
        {std::string(100000, '1'), std::nullopt},
    };
    // The cut keeps the 100000-character case from flooding a failure message.
    for (const auto& c : cases) EXPECT_EQ(normalized_remote_ip(c.ip), c.normalized) << c.ip.substr(0, 50);
}

}  // namespace
}  // namespace nerit::geo
