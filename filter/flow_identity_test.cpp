/*
 * Resolves tokens against a simulated code-identity source and compares the whole result, so that
 * a field filled in by mistake fails too. Each test first puts the processes it needs into
 * `table`, or none, and then goes through `identity`, which asks that same table.
 */
#include "filter/flow_identity.hpp"

#include <gtest/gtest.h>

#include "platform/code_identity/audit_token.hpp"
#include "platform/code_identity/simulated_code_identity.hpp"

namespace brackenfold::filter {
namespace {

using platform::code_identity::AuditToken;
using platform::code_identity::CodeIdentity;
using platform::code_identity::makeAuditToken;

class FlowIdentityTest : public ::testing::Test {
protected:
    std::optional<FlowIdentity::Resolved> resolve(const AuditToken& token) { return identity.resolve(token); }

    // Must stay declared before `identity`, which holds a reference to it: members are built in
    // this order and destroyed in reverse.
    platform::code_identity::SimulatedCodeIdentity table;
    FlowIdentity identity{table};
};

TEST_F(FlowIdentityTest, TokensOfTheWrongLengthAreLikeNoToken) {
    // Both tokens start out valid for process 1234 and end one byte off, so only their length can
    // turn them away.
    AuditToken longer = makeAuditToken({.pid = 1234});
    longer.push_back(0);
    AuditToken shorter = makeAuditToken({.pid = 1234});
    shorter.pop_back();

    EXPECT_EQ(identity.resolve(std::nullopt), FlowIdentity::unknown());
    EXPECT_EQ(resolve(longer), FlowIdentity::unknown());
    EXPECT_EQ(resolve(shorter), FlowIdentity::unknown());
    EXPECT_EQ(FlowIdentity::unknown().pid, -1);
    // A count of zero shows that the length is checked before the source is asked.
    EXPECT_EQ(table.examinations(1234), 0);
}

TEST_F(FlowIdentityTest, CodeThatCannotBeExaminedLeavesTheProcessIdAlone) {
    // The table has no entry for 1234, yet the id from the token is kept, unlike in unknown(),
    // where it is -1.
    EXPECT_EQ(resolve(makeAuditToken({.pid = 1234})), FlowIdentity::Resolved{.pid = 1234});
}

TEST_F(FlowIdentityTest, AProcessThatRunsOnWithCodeThatCannotBeReadIsNoUnknownOne) {
    // With `runsOn` set, the same failed examination gives no result at all instead of the bare
    // process id.
    table.add({.pid = 1234, .identity = std::nullopt, .runsOn = true});
    EXPECT_EQ(resolve(makeAuditToken({.pid = 1234})), std::nullopt);
}

TEST_F(FlowIdentityTest, CarriesWhatTheCodeSaysAboutItself) {
    table.add({.pid = 40, .identity = CodeIdentity{.identifier = "org.example.tool", .platformBinary = true}});
    // This entry sets no platformBinary, and the expected result leaves isApplePlatformBinary
    // absent rather than false.
    table.add({.pid = 41, .identity = CodeIdentity{.identifier = "org.example.Mail", .teamIdentifier = "EXAMPLE"}});

    EXPECT_EQ(resolve(makeAuditToken({.pid = 40})),
              (FlowIdentity::Resolved{.pid = 40, .signingId = "org.example.tool", .isApplePlatformBinary = true}));
    EXPECT_EQ(resolve(makeAuditToken({.pid = 41})),
              (FlowIdentity::Resolved{.pid = 41, .signingId = "org.example.Mail", .teamId = "EXAMPLE"}));
}

}  // namespace
}  // namespace brackenfold::filter
