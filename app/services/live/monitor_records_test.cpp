/*
 * Pins the labels and sentences the rows derive, by setting only the relevant fields and comparing
 * the exact text. Ages are measured from a fixed time passed in. The rule sentences cover a
 * program without an identifier, one with a short identifier and one with a family root.
 */
#include "app/services/live/monitor_records.hpp"

#include <gtest/gtest.h>

namespace brackenfold::app {
namespace {

TEST(FlowVMLastSeen, AgesRoundDownIntoTheirUnit) {
    const std::int64_t now = 1'700'000'000'000;
    // Age in milliseconds and its label. Each change of unit is tested from both sides, such as
    // 59'999 and 60'000; the negative age is a time ahead of now.
    const std::pair<std::int64_t, std::string> cases[] = {
        {9'999, "just now"},     {10'000, "10s ago"},    {59'999, "59s ago"},
        {60'000, "1m ago"},      {3'599'999, "59m ago"}, {3'600'000, "1h ago"},
        {86'399'999, "23h ago"}, {86'400'000, "1d ago"}, {-5'000, "just now"},
    };
    for (const auto& [age, label] : cases) {
        FlowVM row;
        row.lastSeenMs = now - age;
        EXPECT_EQ(row.lastSeenLabel(now), label) << age;
    }
    // A new row keeps lastSeenMs at 0, which counts as no time.
    FlowVM never;
    EXPECT_EQ(never.lastSeenLabel(now), "—");
    FlowVM future;
    future.lastSeenMs = std::numeric_limits<std::int64_t>::max();
    // -now minus the largest value does not fit in 64 bits, so this reaches the branch that
    // compares the two times.
    EXPECT_EQ(future.lastSeenLabel(-now), "just now");
}

TEST(FlowVMTitle, HostNameThenRecognisedServiceThenAddress) {
    FlowVM row;
    row.host = "api.example.com";
    row.hostname = "api.example.com";
    row.serviceName = "Example";
    row.ip = "192.0.2.1";
    EXPECT_EQ(row.title(), "api.example.com");
    // An empty name counts as none, and the service name set above is passed over until
    // serviceRecognized is true.
    row.hostname = "";
    EXPECT_EQ(row.title(), "192.0.2.1");
    row.serviceRecognized = true;
    EXPECT_EQ(row.title(), "Example");
}

TEST(FlowVMProxy, OnlyHandshakeNamesOfBrowsers) {
    FlowVM row;
    row.hostname = "tracker.example";
    row.hostFromSNI = true;
    EXPECT_TRUE(row.canProxyEnforceHost("org.mozilla.firefox"));
    EXPECT_FALSE(row.canProxyEnforceHost("com.example.editor"));
    // Same browser and same name: only the source of the name differs.
    row.hostFromSNI = false;
    EXPECT_FALSE(row.canProxyEnforceHost("org.mozilla.firefox"));
    row.hostFromSNI = true;
    row.hostname = "";
    EXPECT_FALSE(row.canProxyEnforceHost("org.mozilla.firefox"));
}

TEST(FlowVMEquality, EveryFieldCounts) {
    FlowVM a;
    FlowVM b;
    // The defaulted comparison takes in the members one by one, so a single differing time is
    // enough.
    b.lastSeenMs = 1;
    EXPECT_NE(a, b);
}

TEST(AppGroupPhrases, NameTheRuleTarget) {
    AppGroupVM unsignedProgram;
    unsignedProgram.name = "curl";
    EXPECT_EQ(unsignedProgram.ruleTargetPhrase(), "curl");
    EXPECT_EQ(unsignedProgram.ruleScopeNote(),
              "This program has no identity — no app id, package or file path Brackenfold can vouch for — so there is nothing to attach a rule to.");
    // Without a decision the text is empty, whatever the target.
    EXPECT_EQ(unsignedProgram.decisionBadgeHelp(), "");

    AppGroupVM shortId;
    shortId.name = "Tool";
    shortId.bundleId = "tool";
    // An allowing rule gets the sentence without the remark on connections already open.
    shortId.decision = true;
    EXPECT_EQ(shortId.ruleTargetPhrase(), "Tool (tool)");
    EXPECT_EQ(shortId.decisionBadgeHelp(),
              "You have a rule allowing every connection from Tool (tool). The rule is keyed on tool. That identifier "
              "is too short for Brackenfold to treat as an app family, so the rule covers that one process; a helper "
              "process with its own identifier is not affected.");

    AppGroupVM family;
    family.name = "Google Chrome";
    family.bundleId = "com.google.Chrome.helper";
    // The root replaces the longer bundleId in both texts; only the target phrase adds ".*" to it.
    family.familyRoot = "com.google.Chrome";
    family.decision = false;
    EXPECT_EQ(family.ruleTargetPhrase(), "Google Chrome (com.google.Chrome.*)");
    // Both help texts below end with this same note.
    const std::string scope =
        "The rule is keyed on com.google.Chrome and covers every process whose identifier extends it — "
        "helper, renderer, GPU and updater processes included.";
    EXPECT_EQ(family.denyHelp(), "Always block every connection from Google Chrome (com.google.Chrome.*). " + scope);
    EXPECT_EQ(family.decisionBadgeHelp(),
              "You have a rule blocking Google Chrome (com.google.Chrome.*). New connections are dropped; any "
              "connection already open when you decided stays up until it closes on its own. " +
                  scope);
}

}  // namespace
}  // namespace brackenfold::app
