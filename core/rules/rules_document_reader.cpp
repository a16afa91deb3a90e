// Reads the rules document in two steps: nlohmann-json's SAX parser feeds a
// small tree that keeps every member (the DOM parser would silently keep the
// last of two equal keys), then the tree is checked against the format.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/rules/rules_document.hpp"

namespace nerit::rules {
namespace {

struct Node;
using Members = std::vector<std::pair<std::string, Node>>;

struct Null {};
struct OtherScalar {};  // booleans, signed and fractional numbers: never valid content
// A container nested deeper than any valid content reaches. Only skipped
// members can hold one; it is not kept, so the tree stays shallow.
struct Opaque {};

struct Node {
    std::variant<Null, OtherScalar, Opaque, std::uint64_t, std::string, std::vector<Node>, Members> value;
};

// Deepest container that can carry content: top level, rule list, rule, one
// enumeration object.
constexpr std::size_t kMaxKeptDepth = 4;

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return add(Node{Null{}}); }
    bool boolean(bool) override { return add(Node{OtherScalar{}}); }
    bool number_integer(number_integer_t) override { return add(Node{OtherScalar{}}); }  // has a sign
    bool number_unsigned(number_unsigned_t value) override { return add(Node{std::uint64_t{value}}); }
    bool number_float(number_float_t, const string_t&) override { return add(Node{OtherScalar{}}); }
    bool string(string_t& value) override { return add(Node{std::move(value)}); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(Node{Members{}}); }
    bool key(string_t& value) override {
        if (skipped_depth_ == 0) pending_key_ = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Node{std::vector<Node>{}}); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    std::optional<Node> take_root() { return std::move(root_); }

private:
    bool open(Node container) {
        if (skipped_depth_ > 0 || open_.size() == kMaxKeptDepth) {
            if (skipped_depth_++ == 0) add(Node{Opaque{}});
            return true;
        }
        open_.push_back(std::move(container));
        open_keys_.push_back(std::move(pending_key_));
        return true;
    }

    bool close() {
        if (skipped_depth_ > 0) {
            --skipped_depth_;
            return true;
        }
        Node done = std::move(open_.back());
        open_.pop_back();
        pending_key_ = std::move(open_keys_.back());
        open_keys_.pop_back();
        return add(std::move(done));
    }

    bool add(Node node) {
        if (skipped_depth_ > 0) return true;
        if (open_.empty()) {
            root_ = std::move(node);
            return true;
        }
        if (auto* members = std::get_if<Members>(&open_.back().value)) {
            members->emplace_back(std::move(pending_key_), std::move(node));
        } else {
            std::get<std::vector<Node>>(open_.back().value).push_back(std::move(node));
        }
        return true;
    }

    std::vector<Node> open_;
    std::vector<std::string> open_keys_;
    std::string pending_key_;
    std::size_t skipped_depth_ = 0;
    std::optional<Node> root_;
};

// ---- the format, checked over the tree ----

// The members with the given names, in that order, from an object in which
// each must occur once; other names are skipped. A repeated name rejects.
template <std::size_t N>
std::optional<std::array<const Node*, N>> required_members(const Members& members,
                                                           const std::array<std::string_view, N>& names) {
    std::vector<std::string_view> keys;
    keys.reserve(members.size());
    for (const auto& member : members) keys.push_back(member.first);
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
    if (const auto* elements = std::get_if<std::vector<Node>>(&node.value)) {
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
        return Tagged{members->front().first, &members->front().second};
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
    const auto* rule_nodes = std::get_if<std::vector<Node>>(&(*fields)[1]->value);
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
    // The parser would skip a byte-order mark and stop at a NUL byte as if the
    // text ended there; neither can stand in a valid document.
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) return std::nullopt;
    try {
        TreeBuilder builder;
        if (!nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true)) {
            return std::nullopt;
        }
        const auto root = builder.take_root();
        if (!root) return std::nullopt;
        return read_rule_set(*root);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace nerit::rules
