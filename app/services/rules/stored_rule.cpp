/*
 * Converts rules between the app's form and the core's, and derives from them the texts and keys
 * the app uses. A rule pairs a process with a scope, both variants, and nearly every function here
 * visits one or both of them. The visitors have no catch-all, so a new kind of process or scope
 * has to be handled in each place. Keys are built from the stored values exactly as they are,
 * while the display texts may shorten them.
 */
#include "app/services/rules/stored_rule.hpp"

#include <QString>
#include <QTextBoundaryFinder>

#include "app/services/live/program_name.hpp"
#include "core/ffi/rule_functions.hpp"
#include "core/flow/overloaded.hpp"

namespace brackenfold::app {
namespace {

using nerit::Overloaded;
using Process = StoredRule::Process;
using Scope = StoredRule::Scope;

// Keys join two texts with "|". Escaping "|" and the escape character in
// payloads keeps the join reversible, so no identifier or host can make two
// different rules look alike.
std::string escaped(std::string_view payload) {
    std::string out;
    out.reserve(payload.size());
    for (const char c : payload) {
        if (c == '|' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// The prefix keeps equal payloads of different kinds apart: sig:curl is not path:curl.
std::string processKey(const Process& process) {
    return std::visit(Overloaded{
                          [](const Process::Signature& p) { return "sig:" + escaped(p.id); },
                          [](const Process::SignatureFamily& p) { return "family:" + escaped(p.root); },
                          [](const Process::Path& p) { return "path:" + escaped(p.path); },
                          [](const Process::Unknown&) { return std::string("unknown"); },
                      },
                      process.value);
}

// The last piece of `text` split at `separator`, empty pieces dropped;
// `text` itself when there is no piece.
std::string lastPiece(std::string_view text, char separator) {
    std::string_view last;
    std::size_t start = 0;
    while (start <= text.size()) {
        // With no further separator, find returns npos and min turns that into the end of the
        // text. For "/usr/bin/curl" the pieces are an empty one, usr, bin and curl, and the last
        // one kept is curl. A trailing separator adds only an empty piece, so "/opt/tool/" gives
        // tool, while "/" has no piece and comes back whole.
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) last = text.substr(start, end - start);
        start = end + 1;
    }
    return std::string(last.empty() ? text : last);
}

// Linux hands the filter a connection's address, never its site name: a
// rule on a name reaches only what the site-blocking proxy reads in a
// browser's handshake, and the proxy applies only blocks.
constexpr std::string_view byNameNote =
    "Linux reports no site names: only site blocking (Settings) can match this, in browsers, and only to block. "
    "Other programs are matched by address.";

// For display only: ".example.com" is shown as "example.com", while scopeKey and toRuleSpec keep
// the dot.
std::string_view withoutOneLeadingDot(std::string_view suffix) {
    if (suffix.starts_with('.')) suffix.remove_prefix(1);
    return suffix;
}

}  // namespace

std::string StoredRule::scopeKey() const {
    return std::visit(Overloaded{
                          [](const Scope::AnyEndpoint&) { return std::string("any"); },
                          [](const Scope::Host& s) { return "host:" + escaped(s.host); },
                          [](const Scope::DomainSuffix& s) { return "suffix:" + escaped(s.suffix); },
                          [](const Scope::Port& s) { return "port:" + std::to_string(s.port); },
                          [](const Scope::RemoteIp& s) { return "ip:" + escaped(s.ip); },
                      },
                      scope.value);
}

// The key leaves out `allow`, so an allowing and a blocking rule for the same process and scope
// share one id. Code that holds both at once cannot tell them apart by it.
std::string StoredRule::id() const { return processKey(process) + "|" + scopeKey(); }

std::string StoredRule::scopeDetail() const {
    return std::visit(
        Overloaded{
            [](const Scope::AnyEndpoint&) { return std::string("Every connection."); },
            [](const Scope::Host& s) { return "Connections to " + s.host + ". " + std::string(byNameNote); },
            [](const Scope::DomainSuffix& s) {
                return "Connections to " + std::string(withoutOneLeadingDot(s.suffix)) + " and its subdomains. " +
                       std::string(byNameNote);
            },
            [](const Scope::Port& s) {
                return "Connections to port " + std::to_string(s.port) + " on any server.";
            },
            [](const Scope::RemoteIp& s) {
                return "Connections to the address " + s.ip + ", whether or not a hostname is known.";
            },
        },
        scope.value);
}

std::string StoredRule::summary() const {
    // Each clause starts with a space because it follows the full stop of scopeDetail. A port rule
    // reads "Block: Connections to port 25 on any server. Applies to the executable at
    // /usr/bin/curl."
    const std::string clause = std::visit(
        Overloaded{
            [](const Process::Signature& p) { return " Applies to the program identified as " + p.id + " only."; },
            [](const Process::SignatureFamily& p) {
                return " Applies to " + p.root + " and every process whose identifier extends it.";
            },
            [](const Process::Path& p) { return " Applies to the executable at " + p.path + "."; },
            [](const Process::Unknown&) {
                // The explicit string is needed because visit requires the same return type from
                // each lambda, and the others yield std::string.
                return std::string(" Applies to processes Linux reported with no identity.");
            },
        },
        process.value);
    return std::string(allow ? "Allow" : "Block") + ": " + scopeDetail() + clause;
}

std::string StoredRule::displayName() const {
    return std::visit(Overloaded{
                          [](const Process::Signature& p) { return programName(p.id, {}); },
                          [](const Process::SignatureFamily& p) { return programName(p.root, {}); },
                          [](const Process::Path& p) { return lastPiece(p.path, '/'); },
                          [](const Process::Unknown&) { return std::string("Unknown process"); },
                      },
                      process.value);
}

std::string StoredRule::monogram() const {
    const QString name = QString::fromStdString(displayName());
    if (name.isEmpty()) return "?";
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    // Cutting at a grapheme boundary keeps a letter and its combining accent, or a surrogate pair,
    // together: an e followed by a combining acute gives 2, and both units are taken. If no
    // boundary is found the result is not positive, and one unit is used. Upper case can be longer
    // than the original, as with ß, so the result is not always one character.
    const qsizetype end = graphemes.toNextBoundary();
    return name.left(end > 0 ? end : 1).toUpper().toStdString();
}

nerit::RuleSpec StoredRule::toRuleSpec() const {
    nerit::RuleSpec ruleSpec;
    // The stated return type makes each lambda return the whole variant; left to deduction, each
    // would return its own alternative and visit would not compile. Payloads are passed on
    // unchanged, so fromRuleSpec can restore them.
    ruleSpec.process.value = std::visit(
        Overloaded{
            [](const Process::Signature& p) -> decltype(ruleSpec.process.value) {
                return nerit::ProcessIdentityKind::Signature{p.id};
            },
            [](const Process::SignatureFamily& p) -> decltype(ruleSpec.process.value) {
                return nerit::ProcessIdentityKind::SignatureFamily{p.root};
            },
            [](const Process::Path& p) -> decltype(ruleSpec.process.value) {
                return nerit::ProcessIdentityKind::Path{p.path};
            },
            [](const Process::Unknown&) -> decltype(ruleSpec.process.value) {
                return nerit::ProcessIdentityKind::Unknown{};
            },
        },
        process.value);
    ruleSpec.scope.value = std::visit(
        Overloaded{
            [](const Scope::AnyEndpoint&) -> decltype(ruleSpec.scope.value) { return nerit::RuleScope::AnyEndpoint{}; },
            [](const Scope::Host& s) -> decltype(ruleSpec.scope.value) { return nerit::RuleScope::Host{s.host}; },
            [](const Scope::DomainSuffix& s) -> decltype(ruleSpec.scope.value) {
                return nerit::RuleScope::DomainSuffix{s.suffix};
            },
            [](const Scope::Port& s) -> decltype(ruleSpec.scope.value) { return nerit::RuleScope::Port{s.port}; },
            [](const Scope::RemoteIp& s) -> decltype(ruleSpec.scope.value) { return nerit::RuleScope::RemoteIp{s.ip}; },
        },
        scope.value);
    // What the app calls blocking is Deny in the core.
    ruleSpec.action = allow ? nerit::ActionKind::Allow : nerit::ActionKind::Deny;
    return ruleSpec;
}

// The reverse of toRuleSpec, kind by kind; a change to one of the two mappings needs the same
// change in the other, or rules would alter on a round trip.
StoredRule StoredRule::fromRuleSpec(const nerit::RuleSpec& ruleSpec) {
    StoredRule rule;
    rule.process.value = std::visit(
        Overloaded{
            [](const nerit::ProcessIdentityKind::Signature& p) -> decltype(rule.process.value) {
                return Process::Signature{p.id};
            },
            [](const nerit::ProcessIdentityKind::SignatureFamily& p) -> decltype(rule.process.value) {
                return Process::SignatureFamily{p.root};
            },
            [](const nerit::ProcessIdentityKind::Path& p) -> decltype(rule.process.value) {
                return Process::Path{p.path};
            },
            [](const nerit::ProcessIdentityKind::Unknown&) -> decltype(rule.process.value) {
                return Process::Unknown{};
            },
        },
        ruleSpec.process.value);
    rule.scope.value = std::visit(
        Overloaded{
            [](const nerit::RuleScope::AnyEndpoint&) -> decltype(rule.scope.value) { return Scope::AnyEndpoint{}; },
            [](const nerit::RuleScope::Host& s) -> decltype(rule.scope.value) { return Scope::Host{s.host}; },
            [](const nerit::RuleScope::DomainSuffix& s) -> decltype(rule.scope.value) {
                return Scope::DomainSuffix{s.suffix};
            },
            [](const nerit::RuleScope::Port& s) -> decltype(rule.scope.value) { return Scope::Port{s.port}; },
            [](const nerit::RuleScope::RemoteIp& s) -> decltype(rule.scope.value) { return Scope::RemoteIp{s.ip}; },
        },
        ruleSpec.scope.value);
    // Any action other than Allow is read back as a block.
    rule.allow = ruleSpec.action == nerit::ActionKind::Allow;
    return rule;
}

// Looks only at the process part; the scope and whether the rule allows or blocks play no role. A
// signature must match exactly, and a family is left to the core's own test so that both agree on
// what belongs to it. Rules on a path or an unknown process carry no identifier and give false.
bool namesApp(const StoredRule& rule, const std::string& signingId) {
    using Process = StoredRule::Process;
    if (const auto* signature = std::get_if<Process::Signature>(&rule.process.value)) return signature->id == signingId;
    if (const auto* family = std::get_if<Process::SignatureFamily>(&rule.process.value)) {
        return nerit::signature_in_family(family->root, signingId);
    }
    return false;
}

}  // namespace brackenfold::app
