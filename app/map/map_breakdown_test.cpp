/*
 * Feeds small lists of hand-made flows to MapBreakdown::country() and checks how they are grouped
 * into applications and, within each, endpoints. Most tests go through breakdownOf(), which asks
 * for Germany with the fixture lookup; the summary line is tested on a country filled in by hand.
 * The grouping tests collect ids in sets, so a clash shows up as a set that is too small. Sizes
 * are checked with ASSERT before any element is indexed, because a wrong size must end the test
 * there.
 */
#include "app/map/map_breakdown.hpp"

#include <gtest/gtest.h>

#include <set>

#include "app/map/map_test_support.hpp"

namespace brackenfold::app {
namespace {

using testing::FlowFields;
using testing::flow;

MapBreakdown::Country breakdownOf(const std::vector<shared::SharedFlow>& flows) {
    const CountryLookup lookup = testing::fixtureLookup();
    auto country = MapBreakdown::country("DE", flows, lookup);
    EXPECT_TRUE(country.has_value());
    // EXPECT_TRUE does not stop the test. Falling back to an empty country lets the caller's own
    // size check fail, where value() would throw on an empty optional.
    return country.value_or(MapBreakdown::Country{});
}

TEST(MapBreakdown, SummaryLineCountsAppsConnectionsAndBytes) {
    struct Case {
        std::size_t apps;
        std::int64_t count;
        std::uint64_t in;
        std::uint64_t out;
        const char* expected;
    } const cases[] = {
        {1, 1, 0, 0, "1 application · 1 connection · no bytes recorded yet"},
        {2, 5, 0, 2048, "2 applications · 5 connections · — in · 2.0 KB out"},
        // Zero takes the plural, like any count but one.
        {0, 0, 1536, 0, "0 applications · 0 connections · 1.5 KB in · — out"},
    };
    // Only the number of applications matters to the line, so default-made ones will do. One
    // direction without bytes shows a dash, but both without bytes give a single phrase instead.
    // Sizes divide by 1024: 2048 bytes read 2.0 KB and 1536 read 1.5 KB.
    for (const Case& c : cases) {
        MapBreakdown::Country country;
        country.apps.resize(c.apps);
        country.count = c.count;
        country.bytesIn = c.in;
        country.bytesOut = c.out;
        EXPECT_EQ(country.summaryLine(), c.expected);
    }
}

TEST(MapBreakdown, AnEmptySigningIdentifierGroupsApartWithAnIdNoOtherAppHas) {
    // Two flows of "backupd" without a signing identifier, one with an
    // empty one: two applications of the same name.
    const auto country = breakdownOf({
        flow({.id = 1, .processName = "backupd", .ip = "198.51.100.1"}),
        flow({.id = 2, .processName = "backupd", .ip = "198.51.100.2"}),
        flow({.id = 3, .processName = "backupd", .signingId = "", .ip = "198.51.100.1"}),
    });
    ASSERT_EQ(country.apps.size(), 2U);
    EXPECT_EQ(country.apps[0].name, country.apps[1].name);
    // Names may repeat, so the id is what has to tell the two applications apart.
    EXPECT_NE(country.apps[0].id, country.apps[1].id);
    std::set<std::string> endpointIds;
    for (const auto& app : country.apps) {
        for (const auto& endpoint : app.endpoints) endpointIds.insert(endpoint.id);
    }
    EXPECT_EQ(endpointIds.size(), 3U);
    EXPECT_EQ(country.count, 3);
}

TEST(MapBreakdown, AProcessNamedLikeASigningIdentifierIsAnotherApplication) {
    // An unsigned script that calls itself "com.example.app" must not join
    // the signed application of that identifier, nor take its id.
    const auto country = breakdownOf({
        flow({.id = 1, .processName = "Example", .signingId = "com.example.app", .ip = "198.51.100.1"}),
        flow({.id = 2, .processName = "com.example.app", .ip = "198.51.100.1", .state = "denied"}),
    });
    ASSERT_EQ(country.apps.size(), 2U);
    std::set<std::string> ids;
    for (const auto& app : country.apps) {
        EXPECT_EQ(app.count, 1) << app.name;
        ids.insert(app.id);
        for (const auto& endpoint : app.endpoints) ids.insert(endpoint.id);
    }
    // Two applications with one endpoint each give four ids. They go into one set because an
    // application's id must not equal an endpoint's either, even though both endpoints have the
    // same address.
    EXPECT_EQ(ids.size(), 4U);
    // Found by its signer rather than by position, so the test does not depend on how the two are
    // sorted.
    const auto signedApp = std::find_if(country.apps.begin(), country.apps.end(),
                                        [](const MapBreakdown::App& app) { return !app.signer.empty(); });
    ASSERT_NE(signedApp, country.apps.end());
    // The denied flow belongs to the unsigned script. Had the two been joined, the denial would
    // have coloured the signed application as well.
    EXPECT_EQ(signedApp->status, FlowStatus::allow);
}

TEST(MapBreakdown, HostsWithTheSeparatorNeverShareAnEndpointId) {
    const auto country = breakdownOf({
        flow({.id = 1, .host = "h|198.51.100.1", .ip = "198.51.100.1"}),
        flow({.id = 2, .host = "h", .ip = "198.51.100.1|198.51.100.1"}),
    });
    // Neither flow names a process, so both fall to the same application and only the endpoint ids
    // can keep them apart.
    ASSERT_EQ(country.apps.size(), 1U);
    // Joined plainly, both would read h|198.51.100.1|198.51.100.1|443|TCP.
    ASSERT_EQ(country.apps[0].endpoints.size(), 2U);
    EXPECT_NE(country.apps[0].endpoints[0].id, country.apps[0].endpoints[1].id);
}

TEST(MapBreakdown, NamesAndLabelsFallBackAsTheyShould) {
    const auto country = breakdownOf({
        flow({.id = 1, .processName = "(unknown)", .ip = "198.51.100.1", .port = 0}),
        flow({.id = 2, .processName = "curl", .host = "Example.org", .ip = "198.51.100.1"}),
        flow({.id = 3, .processName = "curl", .ip = "::ffff:198.51.100.1", .proto = "udp"}),
    });
    ASSERT_EQ(country.apps.size(), 2U);
    // Picks the two by name, leaving their order open. If neither had the expected name, `unknown`
    // would be the second one and the next check would fail.
    const auto& curl = country.apps[0].name == "Unidentified programs" ? country.apps[1] : country.apps[0];
    const auto& unknown = country.apps[0].name == "Unidentified programs" ? country.apps[0] : country.apps[1];
    EXPECT_EQ(unknown.name, "Unidentified programs");
    ASSERT_EQ(unknown.endpoints.size(), 1U);
    // Port 0 is no real endpoint: labelled by its address.
    EXPECT_EQ(unknown.endpoints[0].label, "198.51.100.1");
    EXPECT_FALSE(unknown.endpoints[0].isNamedService);

    // Endpoints are sorted by label, and digits come before letters, so the address is at 0 and
    // Example.org at 1.
    ASSERT_EQ(curl.endpoints.size(), 2U);
    // The carried IPv4 address is shown; the key keeps the address as received.
    EXPECT_EQ(curl.endpoints[0].address, "198.51.100.1");
    EXPECT_EQ(curl.endpoints[0].label, "198.51.100.1");
    EXPECT_EQ(curl.endpoints[0].proto, "UDP");
    EXPECT_NE(curl.endpoints[0].id.find("::ffff:198.51.100.1"), std::string::npos);
    EXPECT_EQ(curl.endpoints[1].label, "Example.org");
}

TEST(MapBreakdown, SortsIgnoreCase) {
    const auto country = breakdownOf({
        flow({.id = 1, .processName = "zeta", .host = "b.example", .ip = "198.51.100.1"}),
        flow({.id = 2, .processName = "Alpha", .ip = "198.51.100.1"}),
        flow({.id = 3, .processName = "zeta", .host = "A.example", .ip = "198.51.100.1"}),
        flow({.id = 4, .processName = "zeta", .host = "b.example", .ip = "198.51.100.1", .state = "denied"}),
    });
    // The flows arrive with zeta first, so Alpha in front comes from sorting and not from the
    // order of arrival.
    ASSERT_EQ(country.apps.size(), 2U);
    EXPECT_EQ(country.apps[0].name, "Alpha");
    const auto& zeta = country.apps[1];
    EXPECT_EQ(zeta.status, FlowStatus::deny);
    ASSERT_EQ(zeta.endpoints.size(), 2U);
    EXPECT_EQ(zeta.endpoints[0].label, "A.example");
    EXPECT_EQ(zeta.endpoints[1].label, "b.example");
    // Flows 1 and 4 agree in host and address and merge into one endpoint with a count of 2. One
    // denied flow is enough to make that endpoint, and the application above it, denied.
    EXPECT_EQ(zeta.endpoints[1].count, 2);
    EXPECT_EQ(zeta.endpoints[1].status, FlowStatus::deny);
}

TEST(MapBreakdown, ACountryWithoutFlowsHasNoBreakdown) {
    const CountryLookup lookup = testing::fixtureLookup();
    // The address belongs to DE, so FR gets an empty optional, not a country with zero
    // applications.
    EXPECT_FALSE(MapBreakdown::country("FR", {flow({.ip = "198.51.100.1"})}, lookup));
    // With the lookup made by fixtureLookup(false), the same address no longer counts for DE.
    EXPECT_FALSE(MapBreakdown::country("DE", {flow({.ip = "198.51.100.1"})}, testing::fixtureLookup(false)));
}

}  // namespace
}  // namespace brackenfold::app
