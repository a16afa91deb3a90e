/*
 * Pins down the fact rows for one connection, and the location and category lines, against exact
 * texts. The first test fills in every optional field it checks and compares whole rows, so order,
 * wording and truncation modes are all fixed together. The second takes that data away and checks
 * which rows disappear and what the remaining ones still say. The third changes a flow and a group
 * one field at a time and reads the line again after each step.
 */
#include "app/monitor/inspector/connection_facts.hpp"

#include <gtest/gtest.h>

#include "app/monitor/inspector/inspector_test_support.hpp"

namespace brackenfold::app {
namespace {

using namespace testing;

std::vector<std::string> keys(const std::vector<ConnectionFact>& facts) {
    std::vector<std::string> out;
    for (const auto& fact : facts) out.push_back(fact.key);
    return out;
}

TEST(ConnectionFacts, ListWhatIsKnownInOrder) {
    AppGroupVM group = application("org.example.mail");
    group.identityVerified = true;
    group.identityNote = "Identity corroborated.";
    FlowVM flow = site("mail.example.com", "64:ff9b::c000:20a");
    flow.ip = "192.0.2.10";
    flow.serviceName = "Example Mail";
    flow.serviceDescription = "Mail hosting";
    flow.bytesDown = "1.0 KB";
    flow.bytesUp = "512 B";
    flow.count = 2;
    const auto facts = connectionFacts(group, flow, "just now");
    EXPECT_EQ(facts, (std::vector<ConnectionFact>{
                         {"Process (catalog name)", "Mail", "org.example.mail", Truncation::tail, Truncation::middle},
                         {"Identity", "Flatpak app \xC2\xB7 checksums verified", "org.example.mail", Truncation::wrap,
                          Truncation::middle},
                         {"Check", "Identity corroborated."},
                         {"Endpoint", "192.0.2.10:443 \xC2\xB7 TCP", "reported as 64:ff9b::c000:20a (NAT64)",
                          Truncation::middle},
                         {"Service", "Example Mail", "Mail hosting", Truncation::tail},
                         {"Last seen", "just now"},
                         {"Traffic", "Received 1.0 KB \xC2\xB7 Sent 512 B", "2 connections"},
                     }));
    // The first row cuts both of its lines, so its key goes above. Row 5, Last seen, wraps both
    // and keeps its key beside the value.
    EXPECT_TRUE(facts[0].stacked());
    EXPECT_FALSE(facts[5].stacked());
}

TEST(ConnectionFacts, LeaveOutWhatIsNotKnown) {
    FlowVM flow = site(std::nullopt, "192.0.2.10");
    // Port 0 stands for an unknown port, so the endpoint below must read without any ":0".
    flow.port = 0;
    flow.proto = "UDP";
    const auto facts = connectionFacts(application(""), flow, "5m ago");
    // Check and Service are gone, which moves Endpoint to index 2 and Traffic to index 4 in the
    // checks below.
    EXPECT_EQ(keys(facts), (std::vector<std::string>{"Process (catalog name)", "Identity", "Endpoint", "Last seen",
                                                     "Traffic"}));
    EXPECT_EQ(facts[0].secondary, std::nullopt);
    // The middle mode stays although there is no second line, and since equality compares the
    // modes too, it has to be spelled out here.
    EXPECT_EQ(facts[1], (ConnectionFact{"Identity", "No identity", std::nullopt, Truncation::wrap,
                                        Truncation::middle}));
    EXPECT_EQ(facts[2].value, "192.0.2.10 \xC2\xB7 UDP");
    EXPECT_EQ(facts[2].secondary, std::nullopt);
    EXPECT_EQ(facts[4].secondary, std::nullopt);
}

TEST(ConnectionFacts, LocationAndCategoryLines) {
    FlowVM flow = site(std::nullopt, "192.0.2.10");
    EXPECT_EQ(locationLine(flow), "192.0.2.10");
    flow.geo = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    EXPECT_EQ(locationLine(flow), "192.0.2.10") << "a flag without a country name shows nothing";
    flow.geoName = "Germany";
    EXPECT_EQ(locationLine(flow), "192.0.2.10 \xC2\xB7 \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA Germany");
    // The opposite case: a country name without a flag is still shown, with no stray space where
    // the flag would be.
    flow.geo.clear();
    EXPECT_EQ(locationLine(flow), "192.0.2.10 \xC2\xB7 Germany");

    AppGroupVM group = application("org.example.mail");
    group.categoryLabel = "Communication";
    EXPECT_EQ(categoryLine(group), "Communication");
    group.vendor = "Example Ltd";
    EXPECT_EQ(categoryLine(group), "Communication \xC2\xB7 Example Ltd");
}

}  // namespace
}  // namespace brackenfold::app
