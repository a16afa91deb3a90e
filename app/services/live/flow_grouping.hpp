#pragma once

// Grouping live flows by application and by endpoint, shared by the
// monitor's rows and the map's country breakdown, so that both keep signing
// identifiers and process names apart and build ids that no outside text
// can forge. They differ only on an empty signing identifier (see AppKey).

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shared/shared_flow.hpp"

namespace brackenfold::app::flow_grouping {

// Totals past 64 bits come only from forged input; they stop at the top
// instead of wrapping to a small number.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b);

// Appends `field` so that no field can pass for the separator: ids join
// fields with "|", and every text in them comes from outside.
void appendField(std::string& out, std::string_view field);

// An application: a signing identifier, or a process name. The two never
// meet, so a process named like another program's identifier stays apart.
struct AppKey {
    bool isSigned = false;
    std::string_view text;

    friend bool operator==(const AppKey&, const AppKey&) = default;

    // An empty signing identifier names nobody: such flows go by their
    // process name, like flows without one.
    static AppKey of(const shared::SharedFlow& flow);
    // Any signing identifier given, an empty one included, which makes a
    // group of its own.
    static AppKey bySigningIdAsGiven(const shared::SharedFlow& flow);

    // A signing identifier as it is, a process name after a "|" (no escaped
    // text starts with one), and an empty signing identifier "||".
    std::string id() const;
};

struct AppKeyHash {
    std::size_t operator()(const AppKey& key) const { return std::hash<std::string_view>{}(key.text) ^ key.isSigned; }
};

// Host (an absent one counts as empty), address, port and upper-cased protocol.
struct EndpointKey {
    std::string_view host;
    std::string_view ip;
    std::uint16_t port = 0;
    std::string proto;

    friend bool operator==(const EndpointKey&, const EndpointKey&) = default;

    static EndpointKey of(const shared::SharedFlow& flow);

    // "<app id>|host|ip|port|PROTO", each text field escaped.
    std::string id(std::string_view appId) const;
};

struct EndpointKeyHash {
    std::size_t operator()(const EndpointKey& key) const;
};

// Flows sharing a key, in input order, groups in order of first
// appearance, all in one flat list. Keys may be views into the flows,
// which outlive the grouping.
template <class Key>
struct Grouping {
    std::vector<Key> keys;
    std::vector<const shared::SharedFlow*> members;
    // Group g is members[starts[g]] up to members[starts[g + 1]].
    std::vector<std::size_t> starts;

    std::size_t size() const { return keys.size(); }
    std::span<const shared::SharedFlow* const> group(std::size_t g) const {
        return {members.data() + starts[g], starts[g + 1] - starts[g]};
    }
};

template <class Key, class Hash, class KeyOf>
Grouping<Key> groupedBy(std::span<const shared::SharedFlow* const> flows, KeyOf keyOf) {
    Grouping<Key> grouping;
    std::unordered_map<Key, std::size_t, Hash> indexOf;
    indexOf.reserve(flows.size());
    std::vector<std::size_t> groupOf;
    groupOf.reserve(flows.size());
    std::vector<std::size_t> sizes;
    for (const shared::SharedFlow* flow : flows) {
        Key key = keyOf(*flow);
        const auto [found, inserted] = indexOf.try_emplace(key, grouping.keys.size());
        if (inserted) {
            grouping.keys.push_back(std::move(key));
            sizes.push_back(0);
        }
        groupOf.push_back(found->second);
        ++sizes[found->second];
    }
    // Where each group's next member goes, starting at the group's start.
    std::vector<std::size_t> next(sizes.size(), 0);
    grouping.starts.reserve(sizes.size() + 1);
    std::size_t start = 0;
    for (std::size_t g = 0; g < sizes.size(); ++g) {
        grouping.starts.push_back(start);
        next[g] = start;
        start += sizes[g];
    }
    grouping.starts.push_back(start);
    // Sized by copying the flows, then every place is written over.
    grouping.members.assign(flows.begin(), flows.end());
    for (std::size_t i = 0; i < flows.size(); ++i) grouping.members[next[groupOf[i]]++] = flows[i];
    return grouping;
}

}  // namespace brackenfold::app::flow_grouping
