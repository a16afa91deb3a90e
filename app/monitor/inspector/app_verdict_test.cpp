/*
 * Compares the whole sentence for small sets of rows, each built by one of two helpers, for a
 * recognised service or an unrecognised host. Full sentences pin the wording, the order of the
 * phrases, the limits and the plurals together.
 */
#include "app/monitor/inspector/app_verdict.hpp"

#include <gtest/gtest.h>

namespace brackenfold::app {
namespace {

FlowVM known(std::string service, std::optional<std::string> tag = std::nullopt) {
    FlowVM flow;
    flow.serviceName = std::move(service);
    flow.serviceRecognized = true;
    flow.endpointTag = std::move(tag);
    return flow;
}

// The name is filled in although the service is not recognised, so a sentence that printed it by
// mistake would fail the comparison.
FlowVM unknown(std::optional<std::string> tag = std::nullopt) {
    FlowVM flow;
    flow.serviceName = "host.example";
    flow.endpointTag = std::move(tag);
    return flow;
}

TEST(AppVerdict, SumsUpWhereTheApplicationConnects) {
    // In the worked example Apple comes twice and is named once, the Telemetry row is marked as
    // analytics, and the two untagged unknown rows become 2 other destinations. Services are cut
    // after three names and trackers after two, so four services or three trackers both end in 1
    // more.
    const struct {
        const char* what;
        std::vector<FlowVM> flows;
        // Absent where no phrase comes out, which happens without rows and also when the only
        // services have empty names.
        std::optional<std::string> sentence;
    } cases[] = {
        {"worked example",
         {known("Apple"), known("Google"), known("Apple"), known("Google Analytics", "Telemetry"),
          unknown("Content delivery"), unknown(), unknown()},
         "Web connects to Apple and Google, Google Analytics (analytics), content-delivery networks, and 2 other "
         "destinations."},
        {"no rows", {}, std::nullopt},
        {"recognised with empty names", {known(""), known("")}, std::nullopt},
        {"one other", {unknown()}, "Web connects to 1 other destination."},
        {"three others", {unknown(), unknown(), unknown()}, "Web connects to 3 other destinations."},
        {"delivery and hosting",
         {unknown("Content delivery"), known("Edge", "Cloud infrastructure")},
         "Web connects to content-delivery networks and cloud hosting."},
        {"unrecognised trackers once",
         {unknown("Telemetry"), unknown("Telemetry"), known("Metrics", "Telemetry")},
         "Web connects to trackers and Metrics (analytics)."},
        {"four services", {known("A"), known("B"), known("C"), known("D")}, "Web connects to A, B, C, and 1 more."},
        {"three trackers",
         {known("T1", "Telemetry"), known("T2", "Telemetry"), known("T3", "Telemetry")},
         "Web connects to T1, T2, and 1 more (analytics)."},
        {"four services and a tracker",
         {known("A"), known("B"), known("C"), known("D"), known("T", "Telemetry")},
         "Web connects to A, B, C, and 1 more and T (analytics)."},
        {"a repeated service keeps its first place", {known("B"), known("A"), known("B")}, "Web connects to B and A."},
        {"tagged rows never count as named or others",
         {known("Cdn", "Content delivery"), unknown("Cloud infrastructure")},
         "Web connects to content-delivery networks and cloud hosting."},
        {"another tag counts as an ordinary row",
         {unknown("Advertising"), known("Shop", "Advertising")},
         "Web connects to Shop and 1 other destination."},
    };
    // The name is passed through unchanged, so every expected sentence starts with Web.
    for (const auto& c : cases) EXPECT_EQ(AppVerdict::sentence("Web", c.flows), c.sentence) << c.what;
}

}  // namespace
}  // namespace brackenfold::app
