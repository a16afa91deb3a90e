/*
 * Turns the text of a rules document into StoredRule values. decode first checks the shape of the
 * whole document and gives up if it is wrong. Then readTagged sorts the process, scope and action
 * of each rule into a Tagged, and toProcess, toScope and toAllow convert or refuse it. One refused
 * part skips that rule alone and clears lossless.
 */
#include "app/services/rules/rule_set_json.hpp"

#include <limits>

#include <nlohmann/json.hpp>

namespace brackenfold::app {
namespace {

using Json = nlohmann::json;
using Tagged = RuleSetJSON::Tagged;
using Kind = Tagged::Kind;

// {"Port":443} becomes kind number with name "Port" and number 443, and "AnyEndpoint" becomes a
// unit. Whatever fits neither form keeps the default kind opaque, which all three converters
// refuse.
Tagged readTagged(const Json& value) {
    if (value.is_string()) return {.kind = Kind::unit, .name = value.get<std::string>()};
    if (value.is_object() && value.size() == 1) {
        const auto member = value.begin();
        if (member->is_string()) {
            return {.kind = Kind::string, .name = member.key(), .text = member->get<std::string>()};
        }
        // Integers only: a fraction or a negative number is not a port.
        if (member->is_number_unsigned()) {
            // An integer too large for 64 bits is parsed as a floating-point number, so it does
            // not get here either.
            return {.kind = Kind::number, .name = member.key(), .number = member->get<std::uint64_t>()};
        }
    }
    return {};
}

std::optional<StoredRule::Process> toProcess(const Tagged& tagged) {
    using P = StoredRule::Process;
    // Tested before the kind check below, since this is the one process written as a bare string.
    if (tagged.kind == Kind::unit && tagged.name == "Unknown") return P{P::Unknown{}};
    if (tagged.kind != Kind::string) return std::nullopt;
    if (tagged.name == "Signature") return P{P::Signature{tagged.text}};
    if (tagged.name == "SignatureFamily") return P{P::SignatureFamily{tagged.text}};
    if (tagged.name == "Path") return P{P::Path{tagged.text}};
    return std::nullopt;
}

std::optional<StoredRule::Scope> toScope(const Tagged& tagged) {
    using S = StoredRule::Scope;
    switch (tagged.kind) {
        case Kind::unit:
            if (tagged.name == "AnyEndpoint") return S{S::AnyEndpoint{}};
            return std::nullopt;
        case Kind::string:
            if (tagged.name == "Host") return S{S::Host{tagged.text}};
            if (tagged.name == "DomainSuffix") return S{S::DomainSuffix{tagged.text}};
            if (tagged.name == "RemoteIp") return S{S::RemoteIp{tagged.text}};
            return std::nullopt;
        case Kind::number:
            // The bound has to be checked before the cast: 65536 would wrap to 0 and turn into a
            // rule for another port.
            if (tagged.name == "Port" && tagged.number <= std::numeric_limits<std::uint16_t>::max()) {
                return S{S::Port{static_cast<std::uint16_t>(tagged.number)}};
            }
            return std::nullopt;
        case Kind::opaque: return std::nullopt;
    }
    return std::nullopt;
}

// Names match exactly, so "allow" is refused rather than guessed at.
std::optional<bool> toAllow(const Tagged& tagged) {
    if (tagged.kind != Kind::unit) return std::nullopt;
    if (tagged.name == "Allow") return true;
    if (tagged.name == "Deny") return false;
    return std::nullopt;
}

}  // namespace

std::optional<RuleSetJSON> RuleSetJSON::decode(std::string_view document) {
    const Json root = Json::parse(document, nullptr, /*allow_exceptions=*/false);
    if (!root.is_object()) return std::nullopt;  // a parse error reads as discarded, not an object
    const auto defaultPolicy = root.find("default");
    const auto rules = root.find("rules");
    if (defaultPolicy == root.end() || !defaultPolicy->is_string()) return std::nullopt;
    if (rules == root.end() || !rules->is_array()) return std::nullopt;

    // Runs over all rules before converting one, so a malformed last rule yields nothing instead
    // of a partial list. The at() calls below rely on it, as they throw for a missing member.
    for (const auto& rule : *rules) {
        if (!rule.is_object() || !rule.contains("process") || !rule.contains("scope") || !rule.contains("action")) {
            return std::nullopt;
        }
    }

    RuleSetJSON result;
    for (const auto& rule : *rules) {
        const auto process = toProcess(readTagged(rule.at("process")));
        const auto scope = toScope(readTagged(rule.at("scope")));
        const auto allow = toAllow(readTagged(rule.at("action")));
        if (!process || !scope || !allow) {
            result.lossless = false;
            continue;
        }
        result.rules.push_back({*process, *scope, *allow});
    }
    return result;
}

}  // namespace brackenfold::app
