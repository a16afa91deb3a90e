/*
 * Checks the command text given to nft and the parsing of what it prints, as strings alone: no nft
 * runs and no table is made.
 */
#include "platform/netfilter_filter/user_rate_limit.hpp"

#include <gtest/gtest.h>

namespace brackenfold::platform::netfilter_filter {
namespace {

TEST(UserRateLimit, CountsTheNewFlowsOfEveryQueuedProtocol) {
    // Both numbers differ from each other and from the defaults, 1000 and 2000, so options that
    // were swapped or ignored would not match.
    const auto arguments = rateLimitInstallArguments({.newFlowsPerSecond = 50, .burst = 80});
    ASSERT_EQ(arguments.size(), 1u);
    EXPECT_NE(arguments[0].find(" out meta l4proto { tcp, udp, udplite, sctp, dccp, icmp, ipv6-icmp } ct state new "
                                "update @users { meta skuid limit rate over 50/second burst 80 packets } "
                                "counter name held_back drop"),
              std::string::npos)
        << arguments[0];
}

// "packets many" has the label but no digit after it, so from_chars fails; the empty listing lacks
// the label. A count of 0 is a reading, distinct from nullopt.
TEST(UserRateLimit, ReadsTheCountOfWhatWasHeldBack) {
    const struct {
        const char* listing;
        std::optional<std::uint64_t> count;
    } cases[] = {
        {"table inet brackenfold_limit {\n\tcounter held_back {\n\t\tpackets 41234 bytes 1649360\n\t}\n}\n", 41234},
        {"table inet brackenfold_limit {\n\tcounter held_back {\n\t\tpackets 0 bytes 0\n\t}\n}\n", 0},
        {"", std::nullopt},
        {"packets many", std::nullopt},
    };
    for (const auto& [listing, count] : cases) EXPECT_EQ(heldBackPackets(listing), count) << listing;
}

}  // namespace
}  // namespace brackenfold::platform::netfilter_filter
