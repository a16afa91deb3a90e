/*
 * Checks which ways of blocking an endpoint are offered, in what order and with what texts. Each
 * test builds a row with endpoint, passes it to EndpointRuleOption::options and compares whole
 * options or, through scopes, only what the rules would match. The hostname, its origin and the
 * reported address decide the result, together with the bundle identifier and the proxy switch.
 */
#include "app/services/live/endpoint_rule_option.hpp"

#include <gtest/gtest.h>

namespace brackenfold::app {
namespace {

using Scope = StoredRule::Scope;

// Sets the shown and the reported address to the same text; a test that needs them to differ
// changes ip afterwards.
FlowVM endpoint(std::optional<std::string> hostname, std::string rawIP, bool fromHandshake = false) {
    FlowVM row;
    row.hostname = hostname;
    row.host = hostname.value_or(rawIP);
    row.rawIP = rawIP;
    row.ip = rawIP;
    row.hostFromSNI = fromHandshake;
    return row;
}

// Drops labels and coverage texts, so a wording change fails only the test that compares whole
// options.
std::vector<Scope> scopes(const std::vector<EndpointRuleOption>& options) {
    std::vector<Scope> out;
    for (const auto& option : options) out.push_back(option.scope);
    return out;
}

TEST(EndpointRuleOptions, HostThenDomainThenAddress) {
    const auto options = EndpointRuleOption::options(endpoint("a.b.c", "192.0.2.1"), "org.example.app", false);
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0], (EndpointRuleOption{"Block this host", {Scope::Host{"a.b.c"}}, "connections to a.b.c"}));
    EXPECT_EQ(options[1],
              (EndpointRuleOption{
                  "Block this domain", {Scope::DomainSuffix{"b.c"}}, "connections to b.c and its subdomains"}));
    EXPECT_EQ(options[2],
              (EndpointRuleOption{"Block this address",
                                  {Scope::RemoteIp{"192.0.2.1"}},
                                  "connections to the address 192.0.2.1, whether or not a hostname is known"}));
}

// Empty labels do not count: "b.c." still has two and gets no domain, though its host rule keeps
// the trailing dot.
TEST(EndpointRuleOptions, DomainsNeedThreeNonEmptyLabels) {
    EXPECT_EQ(scopes(EndpointRuleOption::options(endpoint("b.c", "192.0.2.1"), "", false)),
              (std::vector<Scope>{{Scope::Host{"b.c"}}, {Scope::RemoteIp{"192.0.2.1"}}}));
    EXPECT_EQ(scopes(EndpointRuleOption::options(endpoint("b.c.", "192.0.2.1"), "", false)),
              (std::vector<Scope>{{Scope::Host{"b.c."}}, {Scope::RemoteIp{"192.0.2.1"}}}));
    // The labels are x, y and z; dropping the first leaves "y.z". Index 1 is the domain, between
    // host and address.
    EXPECT_EQ(EndpointRuleOption::options(endpoint("x..y.z", "192.0.2.1"), "", false)[1].scope,
              (Scope{Scope::DomainSuffix{"y.z"}}));
}

// Split at its dots, this address would have four labels and yield the meaningless suffix
// "0.2.10".
TEST(EndpointRuleOptions, AnAddressGivenAsTheHostHasNoDomain) {
    EXPECT_EQ(scopes(EndpointRuleOption::options(endpoint("192.0.2.10", "192.0.2.10"), "", false)),
              (std::vector<Scope>{{Scope::Host{"192.0.2.10"}}, {Scope::RemoteIp{"192.0.2.10"}}}));
}

TEST(EndpointRuleOptions, AddressesOnlyWhenTheyParse) {
    EXPECT_EQ(scopes(EndpointRuleOption::options(endpoint(std::nullopt, " 2001:DB8::1 "), "", false)),
              (std::vector<Scope>{{Scope::RemoteIp{"2001:db8::1"}}}));
    EXPECT_TRUE(EndpointRuleOption::options(endpoint(std::nullopt, "0.0.0.0"), "", false).empty());
    EXPECT_TRUE(EndpointRuleOption::options(endpoint(std::nullopt, "::"), "", false).empty());
    EXPECT_TRUE(EndpointRuleOption::options(endpoint(std::nullopt, "not-an-address"), "", false).empty());
}

// The single option left in the first two cases is the address: one lacks the proxy, the other is
// not a browser. With both in place, host and domain return.
TEST(EndpointRuleOptions, HandshakeNamesOnlyThroughTheProxyForBrowsers) {
    const auto learned = endpoint("www.tracker.example", "192.0.2.1", true);
    EXPECT_EQ(EndpointRuleOption::options(learned, "org.mozilla.firefox", false).size(), 1u);
    EXPECT_EQ(EndpointRuleOption::options(learned, "org.example.editor", true).size(), 1u);
    EXPECT_EQ(scopes(EndpointRuleOption::options(learned, "org.mozilla.firefox", true)),
              (std::vector<Scope>{{Scope::Host{"www.tracker.example"}},
                                  {Scope::DomainSuffix{"tracker.example"}},
                                  {Scope::RemoteIp{"192.0.2.1"}}}));
}

TEST(EndpointRuleOptions, ANat64FlowIsBlockedByTheReportedAddress) {
    FlowVM nat64 = endpoint(std::nullopt, "64:ff9b::c000:201");
    nat64.ip = "192.0.2.1";
    EXPECT_EQ(scopes(EndpointRuleOption::options(nat64, "", false)),
              (std::vector<Scope>{{Scope::RemoteIp{"64:ff9b::c000:201"}}}));
}

}  // namespace
}  // namespace brackenfold::app
