/*
 * Checks the capture-header parser, its name-field reader and the lenient UTF-8 decoder against
 * hand-made bytes. Most header tests start from pktap(), which writes a well-formed 108-byte
 * header by default, so a test names just the fields it cares about. The decoder runs as one
 * parameterized test over a table of inputs and expected texts.
 */
#include "core/packet/pktap.hpp"

#include <gtest/gtest.h>

#include "core/packet/testing/frame_builder.hpp"
#include "core/packet/utf8_lossy.hpp"

namespace nerit::packet {
namespace {

using namespace testing;

TEST(ParsePktap, ReadsTheFieldsAndPointsPastTheHeader) {
    const ByteVector link{0x45, 1, 2, 3};
    const ByteVector bytes =
        pktap({.header_length = 108, .dlt = 1, .flags = 0x2, .pid = 4242, .comm = "curl", .epid = 77, .ecomm = "app"},
              link);
    const auto packet = parse_pktap(bytes);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->dlt, 1u);
    EXPECT_EQ(packet->flags, 0x2u);
    EXPECT_EQ(packet->pid, 4242);
    EXPECT_EQ(packet->comm, "curl");
    EXPECT_EQ(packet->epid, 77);
    EXPECT_EQ(packet->ecomm, "app");
    // The payload is a view into `bytes`, not a copy, so it must start exactly 108 bytes into the
    // same buffer.
    EXPECT_EQ(packet->payload.data(), bytes.data() + 108);
    EXPECT_EQ(packet->payload.size(), link.size());
}

// The second name field starts at 88 and takes 17 bytes, so it ends at 105. At 104 the id at
// offset 84 is withheld too, although its four bytes would fit.
TEST(ParsePktap, EffectiveProcessOnlyFromAHeaderOf105BytesOrMore) {
    const auto with_length = [](std::uint32_t length) {
        return pktap({.header_length = length, .pid = 1, .comm = "a", .epid = 9, .ecomm = "b"}, {});
    };
    // The header bytes are a temporary that is gone after this statement, so payload must not be
    // read here; epid and ecomm are held by value.
    const auto short_header = parse_pktap(with_length(104));
    ASSERT_TRUE(short_header);
    EXPECT_EQ(short_header->epid, -1);
    EXPECT_EQ(short_header->ecomm, "");

    const auto long_header = parse_pktap(with_length(105));
    ASSERT_TRUE(long_header);
    EXPECT_EQ(long_header->epid, 9);
    EXPECT_EQ(long_header->ecomm, "b");
}

TEST(ParsePktap, RefusesForeignOrShortHeaders) {
    EXPECT_FALSE(parse_pktap(pktap({.record_type = 2}, {})));
    EXPECT_FALSE(parse_pktap(pktap({.header_length = 72}, {})));
    // The first name field ends at 56 + 17 = 73, which makes 73 the shortest length accepted.
    EXPECT_TRUE(parse_pktap(pktap({.header_length = 73}, {})));
    // The header still declares 108 bytes while 107 remain.
    ByteVector longer_than_captured = pktap({}, {});
    longer_than_captured.pop_back();
    EXPECT_FALSE(parse_pktap(longer_than_captured));
    EXPECT_FALSE(parse_pktap(ByteVector{108, 0, 0}));
    EXPECT_FALSE(parse_pktap({}));
}

TEST(ReadCstr, TrimsAndStopsAtTheFirstNul) {
    // The explicit size 9 keeps the NUL and the two bytes behind it in the string.
    EXPECT_EQ(read_cstr(pktap({.comm = std::string("  Mail\0zz", 9)}, {}), 56), "Mail");
    // Without a NUL all 17 bytes are the name.
    EXPECT_EQ(read_cstr(pktap({.comm = "abcdefghijklmnopqrstu"}, {}), 56), "abcdefghijklmnopq");
    EXPECT_EQ(read_cstr(ByteVector(17, 'x'), 0), std::string(17, 'x'));
    // The field needs 17 bytes from the offset on; here and in the next check 16 are left.
    EXPECT_FALSE(read_cstr(ByteVector(16, 'x'), 0));
    EXPECT_FALSE(read_cstr(ByteVector(17, 'x'), 1));
    // U+3000 is white space too.
    EXPECT_EQ(read_cstr(pktap({.comm = "\xE3\x80\x80name\t"}, {}), 56), "name");
}

// In the second case nine two-byte characters make 18 bytes, so the cut at 17 leaves eight whole
// ones and a lone 0xC3.
TEST(ReadCstr, ReplacesInvalidUtf8) {
    EXPECT_EQ(read_cstr(pktap({.comm = "ab\xFF" "cd"}, {}), 56), "ab\xEF\xBF\xBD" "cd");
    // A multi-byte name cut by the 17-byte field keeps its whole characters.
    EXPECT_EQ(read_cstr(pktap({.comm = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}, {}), 56),
              "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xEF\xBF\xBD");
}

struct LossyCase {
    std::string_view input;
    std::string_view expected;
};

class Utf8Lossy : public ::testing::TestWithParam<LossyCase> {};

TEST_P(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
    EXPECT_EQ(decode_utf8_lossy(GetParam().input), GetParam().expected);
}

// A macro rather than a constant, so that adjacent literals join: R R is two replacement
// characters.
#define R "\xEF\xBF\xBD"
INSTANTIATE_TEST_SUITE_P(Cases, Utf8Lossy,
                         ::testing::Values(LossyCase{"plain", "plain"}, LossyCase{"\xC3\xA9", "\xC3\xA9"},
                                           LossyCase{"\x80", R}, LossyCase{"\xC0\xAF", R R},
                                           LossyCase{"\xE0\x80\x80", R R R}, LossyCase{"\xE1\x80", R},
                                           LossyCase{"\xE1\x80" "a", R "a"}, LossyCase{"\xED\xA0\x80", R R R},
                                           LossyCase{"\xF4\x90\x80\x80", R R R R},
                                           LossyCase{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                                           LossyCase{"\xF0\x9F\x98", R}, LossyCase{"\xFF\xFE", R R}));
#undef R

}  // namespace
}  // namespace nerit::packet
