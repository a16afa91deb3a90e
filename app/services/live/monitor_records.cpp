/*
 * Derives the texts of the monitor rows from their stored fields on each call. Flow rows turn
 * their last time into a rough age and choose a title; group rows build their help from one target
 * phrase and one scope note, so the sentences agree on what a rule covers.
 */
#include "app/services/live/monitor_records.hpp"

#include <chrono>

#include "app/services/rules/app_rule_target.hpp"
#include "shared/browser_families.hpp"

namespace brackenfold::app {
namespace {

std::int64_t nowUnixMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string FlowVM::lastSeenLabel() const { return lastSeenLabel(nowUnixMs()); }

std::string FlowVM::lastSeenLabel(std::int64_t nowMs) const {
    // Zero is the field's default, so a row without a time shows a dash, not an age of decades.
    if (lastSeenMs <= 0) return "—";
    std::int64_t age = 0;
    // A time so far off that the age overflows is in the future or ancient.
    if (__builtin_sub_overflow(nowMs, lastSeenMs, &age)) return lastSeenMs > nowMs ? "just now" : "—";
    // A time in the future has a negative age and ends here too.
    if (age < 10'000) return "just now";
    if (age < 60'000) return std::to_string(age / 1000) + "s ago";
    // Division rounds down: 3'599'999 / 60'000 is 59, so "60m ago" cannot appear.
    if (age <= 3'599'999) return std::to_string(age / 60'000) + "m ago";
    if (age < 86'400'000) return std::to_string(age / 3'600'000) + "h ago";
    return std::to_string(age / 86'400'000) + "d ago";
}

std::string FlowVM::title() const {
    // `host` may hold the bare address, so `hostname` decides whether there is a name.
    if (hostname && !hostname->empty()) return host;
    if (serviceRecognized) return serviceName;
    return ip;
}

bool FlowVM::canProxyEnforceHost(std::string_view bundleId) const {
    return hostFromSNI && hostname && !hostname->empty() && shared::BrowserFamilies::contains(bundleId);
}

std::string AppGroupVM::ruleTargetPhrase() const { return app::ruleTargetPhrase(name, bundleId, familyRoot); }

std::string AppGroupVM::ruleScopeNote() const { return app::ruleScopeNote(bundleId, familyRoot); }

std::string AppGroupVM::denyHelp() const {
    return "Always block every connection from " + ruleTargetPhrase() + ". " + ruleScopeNote();
}

std::string AppGroupVM::decisionBadgeHelp() const {
    // Three states: absent means no rule, and only then does the value tell allowed from blocked.
    if (!decision) return {};
    if (*decision)
        return "You have a rule allowing every connection from " + ruleTargetPhrase() + ". " + ruleScopeNote();
    return "You have a rule blocking " + ruleTargetPhrase() +
           ". New connections are dropped; any connection already open when you decided stays up until it closes "
           "on its own. " +
           ruleScopeNote();
}

}  // namespace brackenfold::app
