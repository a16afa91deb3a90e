/*
 * Checks that what makeAuditToken writes comes back through processIdOf, startTimeOf and fieldsOf,
 * and that a new start time or a new inode alone makes a different token. One case also looks at
 * the raw bytes, so that writer and readers cannot share a wrong offset unnoticed.
 */
#include "platform/code_identity/audit_token.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace brackenfold::platform::code_identity {
namespace {

TEST(AuditToken, IsThirtyTwoBytesWithTheProcessIdInWordFive) {
    const AuditToken token = makeAuditToken({.pid = 1234, .startTime = 0});

    ASSERT_EQ(token.size(), 32u);
    std::uint32_t word5 = 0;
    // Word 5 begins at byte 5 * 4 = 20; the copy keeps the machine's byte order.
    std::memcpy(&word5, token.data() + 20, sizeof word5);
    EXPECT_EQ(word5, 1234u);
    EXPECT_EQ(processIdOf(token), 1234);
}

TEST(AuditToken, CarriesTheStartTimeSoAReusedProcessIdGivesAnotherToken) {
    // Both start times exceed 2^32, so losing the high word would read the first back as
    // 705032827.
    const AuditToken first = makeAuditToken({.pid = 77, .startTime = 5'000'000'123});
    const AuditToken reused = makeAuditToken({.pid = 77, .startTime = 9'000'000'456});

    EXPECT_NE(first, reused);
    EXPECT_EQ(processIdOf(reused), 77);
    EXPECT_EQ(startTimeOf(first), 5'000'000'123u);
    EXPECT_EQ(startTimeOf(reused), 9'000'000'456u);
}

TEST(AuditToken, CarriesTheProgramSoAnExecGivesAnotherToken) {
    const TokenFields before{.pid = 77, .startTime = 5'000'000'123, .executableDevice = 0x1'0000'0803,
                             .executableInode = 0x2'0000'1234, .mountNamespace = 4026531841};
    TokenFields after = before;
    after.executableInode = 0x2'0000'9999;

    EXPECT_NE(makeAuditToken(before), makeAuditToken(after));
    EXPECT_EQ(fieldsOf(makeAuditToken(before)), before);
    EXPECT_EQ(fieldsOf(makeAuditToken(after)), after);
}

TEST(AuditToken, TokensOfAnotherLengthNameNoProcess) {
    AuditToken token = makeAuditToken({.pid = 1234, .startTime = 8});
    // First 33 bytes, then 31: one on each side of the accepted length.
    token.push_back(0);
    EXPECT_EQ(processIdOf(token), 0);
    token.resize(31);
    EXPECT_EQ(processIdOf(token), 0);
    EXPECT_EQ(startTimeOf(token), 0u);
    EXPECT_EQ(fieldsOf(token), TokenFields{});
}

}  // namespace
}  // namespace brackenfold::platform::code_identity
