/*
 * Writes a RuleSet as compact JSON by appending to a single string. write_document emits the
 * default policy and then the rules in their stored order, handing each rule's process and scope
 * to a helper that visits the variant. A case without a payload becomes a bare string, and one
 * with a payload becomes a one-member object.
 */
#include "core/flow/json_lexis.hpp"
#include "core/flow/overloaded.hpp"
#include "core/rules/rules_document.hpp"

namespace nerit::rules {
namespace {

// A case with a payload is written as a one-member object keyed by its name.
void append_tagged(std::string& out, std::string_view name, std::string_view payload) {
    // Only the payload is escaped. The name is copied as it is, so it must be a literal that needs
    // no escaping.
    out += "{\"";
    out += name;
    out += "\":";
    flow::json::append_string(out, payload);
    out += '}';
}

void append_process(std::string& out, const ProcessMatch& process) {
    // There is no catch-all handler, so a case added to the variant does not compile until it is
    // given a written form here.
    std::visit(Overloaded{
                   [&](const process_match::Signature& m) { append_tagged(out, "Signature", m.id); },
                   [&](const process_match::Path& m) { append_tagged(out, "Path", m.path); },
                   [&](const process_match::Unknown&) { out += "\"Unknown\""; },
                   [&](const process_match::SignatureFamily& m) { append_tagged(out, "SignatureFamily", m.root); },
               },
               process);
}

void append_scope(std::string& out, const Scope& rule_scope) {
    std::visit(Overloaded{
                   [&](const scope::AnyEndpoint&) { out += "\"AnyEndpoint\""; },
                   [&](const scope::Host& s) { append_tagged(out, "Host", s.host); },
                   [&](const scope::DomainSuffix& s) { append_tagged(out, "DomainSuffix", s.suffix); },
                   [&](const scope::Port& s) {
                       // Does not use append_tagged, which would quote the value: port 443 must
                       // give {"Port":443}, and the reader refuses "443".
                       out += "{\"Port\":";
                       out += std::to_string(s.port);
                       out += '}';
                   },
                   [&](const scope::RemoteIp& s) { append_tagged(out, "RemoteIp", s.ip.to_text()); },
               },
               rule_scope);
}

// The returned names include their JSON quotes, so the caller appends them directly.
const char* policy_name(DefaultPolicy policy) {
    switch (policy) {
        case DefaultPolicy::Ask: return "\"Ask\"";
        case DefaultPolicy::SilentAllow: return "\"SilentAllow\"";
        case DefaultPolicy::SilentDeny: return "\"SilentDeny\"";
    }
    // Reached only by a value outside the three enumerators; the output is then still well-formed
    // JSON.
    return "null";
}

}  // namespace

std::string write_document(const RuleSet& set) {
    std::string out = "{\"default\":";
    out += policy_name(set.default_policy);
    out += ",\"rules\":[";
    bool first = true;
    for (const Rule& rule : set.rules) {
        // The comma goes before each rule but the first, so no trailing comma can appear and an
        // empty set gives [].
        if (!first) out += ',';
        first = false;
        out += "{\"process\":";
        append_process(out, rule.process);
        out += ",\"scope\":";
        append_scope(out, rule.scope);
        out += ",\"action\":";
        // Whatever is not Allow is written as Deny.
        out += rule.action == Action::Allow ? "\"Allow\"" : "\"Deny\"";
        out += '}';
    }
    out += "]}";
    return out;
}

}  // namespace nerit::rules
