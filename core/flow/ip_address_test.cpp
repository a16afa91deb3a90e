/*
 * Checks address parsing and writing against tables of texts, then comparison across families and
 * the unspecified address. Each accepted input is parsed, written and parsed again, so a table row
 * tests both directions. The rejected inputs only have to give no address.
 */
#include "core/flow/ip_address.hpp"

#include <gtest/gtest.h>

namespace nerit::flow {
namespace {

struct FormatCase {
    const char* input;
    const char* canonical;
};

class AddressFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(AddressFormat, ParsesAndWritesCanonicalText) {
    const auto address = IpAddress::parse(GetParam().input);
    // Stops the test here on a failed parse, since the lines below dereference the result.
    ASSERT_TRUE(address.has_value()) << GetParam().input;
    EXPECT_EQ(address->to_text(), GetParam().canonical);
    // The canonical text reads back as the same address.
    EXPECT_EQ(IpAddress::parse(address->to_text()), address);
}

// Each pair is an accepted input and the text it must be written as. In the last one the dotted
// tail fills groups seven and eight, 0x0102 and 0x0304, and comes back in hexadecimal because the
// address is not IPv4-mapped.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddressFormat,
    testing::Values(FormatCase{"1.2.3.4", "1.2.3.4"}, FormatCase{"0.0.0.0", "0.0.0.0"},
                    FormatCase{"255.255.255.255", "255.255.255.255"},
                    FormatCase{"2001:0DB8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
                    FormatCase{"2001:DB8::1", "2001:db8::1"}, FormatCase{"::", "::"}, FormatCase{"::1", "::1"},
                    FormatCase{"1::", "1::"},
                    // One zero group is written as 0, never "::".
                    FormatCase{"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
                    // The longest run wins; of equal runs, the first.
                    FormatCase{"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},
                    FormatCase{"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
                    FormatCase{"0:0:1:0:0:1:0:0", "::1:0:0:1:0:0"},
                    // IPv4-mapped, in full hex or mixed: mixed notation.
                    FormatCase{"0:0:0:0:0:FFFF:0102:0304", "::ffff:1.2.3.4"},
                    FormatCase{"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
                    // IPv4-compatible and NAT64 stay hexadecimal.
                    FormatCase{"::1.2.3.4", "::102:304"}, FormatCase{"64:ff9b::1.2.3.4", "64:ff9b::102:304"},
                    FormatCase{"fe80::a:b:c:d", "fe80::a:b:c:d"},
                    FormatCase{"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
                    FormatCase{"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"}));

class AddressRejected : public testing::TestWithParam<const char*> {};

TEST_P(AddressRejected, IsNotAnAddress) { EXPECT_FALSE(IpAddress::parse(GetParam()).has_value()) << GetParam(); }

INSTANTIATE_TEST_SUITE_P(Cases, AddressRejected,
                         testing::Values("", " 1.2.3.4", "1.2.3.4 ", "01.2.3.4", "1.2.3.04", "1.2.3", "1.2.3.4.5",
                                         "256.1.1.1", "1.2.3.", ".1.2.3", "1..2.3", "1.2.3.-4", "+1.2.3.4",
                                         "0x1.2.3.4", "example.com", "[::1]", "fe80::1%en0", "::1/128",
                                         "1.2.3.4:80", ":::", "1:::2", "1::2::3", ":1::", "::1:", "1:2:3:4:5:6:7",
                                         "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7:8::", "::1:2:3:4:5:6:7:8",
                                         "12345::", "g::", "::ffff:01.2.3.4", "::1.2.3.4:5", "1.2.3.4::",
                                         "1:2:3:4:5:6:7:1.2.3.4", ":", "1.2.3.4\n"));

// The mapped form carries the same four octets but stays IPv6, so a map or a rule keyed on one
// does not find the other.
TEST(IpAddress, FamiliesNeverCompareEqual) {
    const auto v4 = IpAddress::parse("1.2.3.4");
    const auto mapped = IpAddress::parse("::ffff:1.2.3.4");
    ASSERT_TRUE(v4 && mapped);
    EXPECT_NE(*v4, *mapped);
    EXPECT_TRUE(v4->is_v4());
    EXPECT_FALSE(mapped->is_v4());
}

TEST(IpAddress, UnspecifiedInBothFamilies) {
    EXPECT_TRUE(IpAddress::parse("0.0.0.0")->is_unspecified());
    EXPECT_TRUE(IpAddress::parse("::")->is_unspecified());
    EXPECT_FALSE(IpAddress::parse("::1")->is_unspecified());
    // Differs from zero only in its last octet, so all four must be examined.
    EXPECT_FALSE(IpAddress::parse("0.0.0.1")->is_unspecified());
}

}  // namespace
}  // namespace nerit::flow
