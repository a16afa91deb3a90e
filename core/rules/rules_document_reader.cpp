// Reads the rules document in two steps: the text becomes a small tree that
// keeps every member (a map would silently keep the last of two equal names),
// then the tree is checked against the format.

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/rules/json_tree.hpp"
#include "core/rules/rules_document.hpp"

namespace nerit::rules {
namespace {

using json::Members;
using json::Node;
using json::Null;

// Deepest container that can carry content: top level, rule list, rule, one
// enumeration object. Anything deeper sits in a skipped member.
constexpr std::size_t kMaxKeptDepth = 4;

// ---- the format, checked over the tree ----

// The members with the given names, in that order, from an object in which
// each must occur once; other names are skipped. A repeated name rejects.
template <std::size_t N>
std::optional<std::array<const Node*, N>> required_members(const Members& members,
                                                           const std::array<std::string_view, N>& names) {
    std::vector<std::string_view> keys;
    keys.reserve(members.size());
    for (const auto& member : members) keys.push_back(member.name);
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return std::nullopt;

    std::array<const Node*, N> found{};
    for (const auto& [key, value] : members) {
        for (std::size_t k = 0; k < N; ++k) {
            if (key == names[k]) found[k] = &value;
        }
    }
    for (const Node* node : found) {
        if (node == nullptr) return std::nullopt;
    }
    return found;
}

// Members of a record: the object form, or the positional array form.
template <std::size_t N>
std::optional<std::array<const Node*, N>> record_fields(const Node& node,
                                                        const std::array<std::string_view, N>& names) {
    if (const auto* members = std::get_if<Members>(&node.value)) return required_members(*members, names);
    if (const auto* elements = std::get_if<json::Elements>(&node.value)) {
        if (elements->size() != N) return std::nullopt;
        std::array<const Node*, N> fields{};
        for (std::size_t i = 0; i < N; ++i) fields[i] = &(*elements)[i];
        return fields;
    }
    return std::nullopt;
}

// An enumeration case: its name, and its payload when written as an object.
struct Tagged {
    std::string_view name;
    const Node* payload = nullptr;  // null for the bare-string form
};

std::optional<Tagged> tagged(const Node& node) {
    if (const auto* name = std::get_if<std::string>(&node.value)) return Tagged{*name, nullptr};
    if (const auto* members = std::get_if<Members>(&node.value)) {
        if (members->size() != 1) return std::nullopt;
        return Tagged{members->front().name, &members->front().value};
    }
    return std::nullopt;
}

// A case without payload: the bare name, or an object whose value is null.
bool is_unit(const Tagged& value) {
    return value.payload == nullptr || std::holds_alternative<Null>(value.payload->value);
}

const std::string* string_payload(const Tagged& value) {
    return value.payload == nullptr ? nullptr : std::get_if<std::string>(&value.payload->value);
}

std::optional<DefaultPolicy> read_policy(const Node& node) {
    const auto value = tagged(node);
    if (!value || !is_unit(*value)) return std::nullopt;
    if (value->name == "Ask") return DefaultPolicy::Ask;
    if (value->name == "SilentAllow") return DefaultPolicy::SilentAllow;
    if (value->name == "SilentDeny") return DefaultPolicy::SilentDeny;
    return std::nullopt;
}

std::optional<Action> read_action(const Node& node) {
    const auto value = tagged(node);
    if (!value || !is_unit(*value)) return std::nullopt;
    if (value->name == "Allow") return Action::Allow;
    if (value->name == "Deny") return Action::Deny;
    return std::nullopt;
}

std::optional<ProcessMatch> read_process(const Node& node) {
    const auto value = tagged(node);
    if (!value) return std::nullopt;
    if (value->name == "Unknown") {
        if (!is_unit(*value)) return std::nullopt;
        return process_match::Unknown{};
    }
    const std::string* text = string_payload(*value);
    if (text == nullptr) return std::nullopt;
    if (value->name == "Signature") return process_match::Signature{*text};
    if (value->name == "Path") return process_match::Path{*text};
    if (value->name == "SignatureFamily") return process_match::SignatureFamily{*text};
    return std::nullopt;
}

std::optional<Scope> read_scope(const Node& node) {
    const auto value = tagged(node);
    if (!value) return std::nullopt;
    if (value->name == "AnyEndpoint") {
        if (!is_unit(*value)) return std::nullopt;
        return scope::AnyEndpoint{};
    }
    if (value->name == "Port") {
        if (value->payload == nullptr) return std::nullopt;
        const auto* port = std::get_if<std::uint64_t>(&value->payload->value);
        if (port == nullptr || *port > 65535) return std::nullopt;
        return scope::Port{static_cast<std::uint16_t>(*port)};
    }
    const std::string* text = string_payload(*value);
    if (text == nullptr) return std::nullopt;
    if (value->name == "Host") return scope::Host{*text};
    if (value->name == "DomainSuffix") return scope::DomainSuffix{*text};
    if (value->name == "RemoteIp") {
        const auto address = flow::IpAddress::parse(*text);
        if (!address) return std::nullopt;
        return scope::RemoteIp{*address};
    }
    return std::nullopt;
}

std::optional<Rule> read_rule(const Node& node) {
    static constexpr std::array<std::string_view, 3> kNames{"process", "scope", "action"};
    const auto fields = record_fields(node, kNames);
    if (!fields) return std::nullopt;
    auto process = read_process(*(*fields)[0]);
    auto rule_scope = read_scope(*(*fields)[1]);
    const auto action = read_action(*(*fields)[2]);
    if (!process || !rule_scope || !action) return std::nullopt;
    return Rule{std::move(*process), std::move(*rule_scope), *action};
}

std::optional<RuleSet> read_rule_set(const Node& root) {
    static constexpr std::array<std::string_view, 2> kNames{"default", "rules"};
    const auto fields = record_fields(root, kNames);
    if (!fields) return std::nullopt;
    const auto policy = read_policy(*(*fields)[0]);
    const auto* rule_nodes = std::get_if<json::Elements>(&(*fields)[1]->value);
    if (!policy || rule_nodes == nullptr) return std::nullopt;

    RuleSet set{*policy, {}};
    set.rules.reserve(rule_nodes->size());
    for (const Node& node : *rule_nodes) {
        auto rule = read_rule(node);
        if (!rule) return std::nullopt;
        set.rules.push_back(std::move(*rule));
    }
    return set;
}

}  // namespace

std::optional<RuleSet> read_document(std::string_view text) {
    try {
        const auto root = json::parse_tree(text, kMaxKeptDepth);
        if (!root) return std::nullopt;
        return read_rule_set(*root);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace nerit::rules
