/*
 * Makes the keys that flows are grouped by and turns them into text ids. The keys mostly hold
 * views into a flow's strings and must not outlive it, while the ids are strings of their own.
 */
#include "app/services/live/flow_grouping.hpp"

#include <limits>

#include "app/services/live/text_case.hpp"

namespace brackenfold::app::flow_grouping {

using shared::SharedFlow;

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// The backslash is escaped along with the bar, or a field ending in one would seem to escape the
// separator after it: a|b becomes a\|b, and a\b becomes a\\b.
void appendField(std::string& out, std::string_view field) {
    for (const char c : field) {
        if (c == '|' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
}

AppKey AppKey::of(const SharedFlow& flow) {
    if (flow.signingId && !flow.signingId->empty()) return {true, *flow.signingId};
    return {false, flow.processName};
}

AppKey AppKey::bySigningIdAsGiven(const SharedFlow& flow) {
    if (flow.signingId) return {true, *flow.signingId};
    return {false, flow.processName};
}

std::string AppKey::id() const {
    // Without this case the id would be empty. No process name can produce it: a process named "|"
    // gives |\| instead.
    if (isSigned && text.empty()) return "||";
    std::string out;
    out.reserve(text.size() + 2);
    if (!isSigned) out.push_back('|');
    appendField(out, text);
    return out;
}

EndpointKey EndpointKey::of(const SharedFlow& flow) {
    return {flow.host ? std::string_view(*flow.host) : std::string_view(), flow.ip, flow.port, uppercased(flow.proto)};
}

std::string EndpointKey::id(std::string_view appId) const {
    std::string out;
    out.reserve(appId.size() + host.size() + ip.size() + proto.size() + 12);
    out.append(appId).push_back('|');
    appendField(out, host);
    out.push_back('|');
    appendField(out, ip);
    out.append("|").append(std::to_string(port)).push_back('|');
    appendField(out, proto);
    return out;
}

// Mixes in the same four fields that equality compares, so equal keys hash alike.
std::size_t EndpointKeyHash::operator()(const EndpointKey& key) const {
    std::size_t seed = std::hash<std::string_view>{}(key.host);
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::string_view>{}(key.ip));
    mix(key.port);
    mix(std::hash<std::string>{}(key.proto));
    return seed;
}

}  // namespace brackenfold::app::flow_grouping
