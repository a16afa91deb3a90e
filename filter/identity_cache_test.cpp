/*
 * Checks the cache at its bounds: full, one past full, and with two tokens that share a process
 * id.
 */
#include "filter/identity_cache.hpp"

#include <gtest/gtest.h>

namespace brackenfold::filter {
namespace {

using platform::code_identity::makeAuditToken;

TEST(IdentityCache, ReplacesWithoutReorderingAndTrimsTheOldestPastTheLimit) {
    IdentityCache cache;
    // Fills the cache exactly to its limit, which does not trim yet.
    for (std::int32_t pid = 1; pid <= 4096; ++pid) cache.store(makeAuditToken({.pid = pid}), {.pid = pid});
    EXPECT_EQ(cache.size(), 4096u);

    // A replacement is no new insertion: nothing is trimmed, the order holds.
    cache.store(makeAuditToken({.pid = 1}), {.pid = 1, .signingId = "org.example.Again"});
    EXPECT_EQ(cache.size(), 4096u);
    EXPECT_EQ(cache.find(makeAuditToken({.pid = 1}))->signingId, "org.example.Again");

    // The 4097th token removes the 513 oldest, pids 1 to 513. Pid 1 goes too, since replacing its
    // identity left it at the front.
    cache.store(makeAuditToken({.pid = 4097}), {.pid = 4097});
    EXPECT_EQ(cache.size(), 3584u);
    EXPECT_FALSE(cache.find(makeAuditToken({.pid = 1})));
    EXPECT_FALSE(cache.find(makeAuditToken({.pid = 513})));
    EXPECT_TRUE(cache.find(makeAuditToken({.pid = 514})));
    EXPECT_TRUE(cache.find(makeAuditToken({.pid = 4097})));
}

TEST(IdentityCache, AReusedProcessIdIsAnotherToken) {
    IdentityCache cache;
    cache.store(makeAuditToken({.pid = 50, .startTime = 1}), {.pid = 50, .signingId = "org.example.Old"});
    // A hit here would hand the new process the signing id of the old one.
    EXPECT_FALSE(cache.find(makeAuditToken({.pid = 50, .startTime = 2})));
}

}  // namespace
}  // namespace brackenfold::filter
