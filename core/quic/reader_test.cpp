/*
 * Checks the reader's variable-length integers at each encoded size, and that a read which runs
 * out of bytes consumes none of them.
 */
#include "core/quic/reader.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace nerit::quic {
namespace {

struct VarintCase {
    std::vector<std::uint8_t> bytes;
    std::uint64_t value;
};

class Varint : public ::testing::TestWithParam<VarintCase> {};

// The examples of RFC 9000 appendix A.1.
TEST_P(Varint, DecodesEachLength) {
    Reader reader(GetParam().bytes);
    EXPECT_EQ(reader.varint(), GetParam().value);
    // The value alone would not show that the position moved past the whole encoding.
    EXPECT_EQ(reader.remaining(), 0u);
}

// The last two cases both give 37: an encoding longer than needed is accepted.
INSTANTIATE_TEST_SUITE_P(Cases, Varint,
                         ::testing::Values(VarintCase{{0xc2, 0x19, 0x7c, 0x5e, 0xff, 0x14, 0xe8, 0x8c},
                                                      151288809941952652u},
                                           VarintCase{{0x9d, 0x7f, 0x3e, 0x7d}, 494878333u},
                                           VarintCase{{0x7b, 0xbd}, 15293u}, VarintCase{{0x25}, 37u},
                                           VarintCase{{0x40, 0x25}, 37u}));

TEST(Reader, RunningOutGivesNothingAndLeavesThePosition) {
    const std::vector<std::uint8_t> bytes{0x25, 0x9d, 0x7f, 0x3e};
    Reader reader(bytes);
    EXPECT_EQ(reader.varint(), 37u);
    // 0x9d announces four bytes and only three are left, so the position stays at 1.
    EXPECT_FALSE(reader.varint());
    EXPECT_EQ(reader.position(), 1u);
    EXPECT_FALSE(reader.take(4));
    // Succeeds only because the two failed reads before it moved nothing.
    EXPECT_EQ(reader.take(3)->size(), 3u);
    EXPECT_FALSE(reader.varint());
    EXPECT_FALSE(reader.u8());
}

}  // namespace
}  // namespace nerit::quic
