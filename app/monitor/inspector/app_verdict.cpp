/*
 * Sorts an application's connections into named services, trackers, content delivery, cloud
 * hosting and the rest, then joins the groups that are not empty into one sentence. Each row goes
 * to a single group, and the order of the phrases is fixed, whatever the order of the rows.
 */
#include "app/monitor/inspector/app_verdict.hpp"

#include <algorithm>

#include "app/monitor/inspector/english_list.hpp"

namespace brackenfold::app::AppVerdict {
namespace {

void appendOnce(std::vector<std::string>& list, const std::string& text) {
    // An empty name is dropped here, so a recognised service without a name adds nothing.
    if (text.empty() || std::find(list.begin(), list.end(), text) != list.end()) return;
    list.push_back(text);
}

// At most `max` items by name, the rest as a count.
std::string list(const std::vector<std::string>& items, std::size_t max) {
    // With a limit of 3, A to D become "A, B, C, and 1 more".
    if (items.size() <= max) return englishList(items);
    std::string listed;
    for (std::size_t i = 0; i < max; ++i) listed += items[i] + ", ";
    return listed + "and " + std::to_string(items.size() - max) + " more";
}

}  // namespace

std::optional<std::string> sentence(std::string_view name, const std::vector<FlowVM>& flows) {
    std::vector<std::string> named;
    std::vector<std::string> trackers;
    bool contentDelivery = false;
    bool cloudHosting = false;
    int others = 0;
    for (const FlowVM& flow : flows) {
        // A row without a tag gets an empty view, which matches none of the tags below.
        const std::string_view tag = flow.endpointTag ? std::string_view(*flow.endpointTag) : std::string_view();
        if (tag == "Telemetry") {
            appendOnce(trackers, flow.serviceRecognized ? flow.serviceName : std::string("trackers"));
        } else if (tag == "Content delivery") {
            contentDelivery = true;
        } else if (tag == "Cloud infrastructure") {
            cloudHosting = true;
        } else if (flow.serviceRecognized) {
            // Reached only when the tag matched nothing above, so a recognised service tagged as
            // content delivery is not named.
            appendOnce(named, flow.serviceName);
        } else {
            // Counts rows, not distinct destinations: two rows for the same host make 2.
            ++others;
        }
    }
    std::vector<std::string> phrases;
    if (!named.empty()) phrases.push_back(list(named, 3));
    if (!trackers.empty()) phrases.push_back(list(trackers, 2) + " (analytics)");
    if (contentDelivery) phrases.emplace_back("content-delivery networks");
    if (cloudHosting) phrases.emplace_back("cloud hosting");
    if (others > 0) phrases.push_back(std::to_string(others) + " other destination" + (others == 1 ? "" : "s"));
    if (phrases.empty()) return std::nullopt;
    return std::string(name) + " connects to " + englishList(phrases) + ".";
}

}  // namespace brackenfold::app::AppVerdict
