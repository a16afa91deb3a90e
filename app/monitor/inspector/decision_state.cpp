/*
 * Turns one flow, its application and the saved rules into the footer's texts and the
 * confirmations it can offer. The flow is first reduced to what the enforcing side can see, then
 * the matching endpoint rule is looked up and weighed against the application-wide decision to
 * tell whether the flow is blocked. A planned block is compared with an existing allow by engine
 * rank to choose between adding, replacing and outranking. Nothing is written here: each
 * confirmation carries a RuleChange that takes effect when it is applied.
 */
#include "app/monitor/inspector/decision_state.hpp"

#include "app/monitor/inspector/app_rules.hpp"
#include "app/services/live/endpoint_rule_option.hpp"
#include "app/services/rules/app_rule_target.hpp"
#include "core/flow/overloaded.hpp"

namespace brackenfold::app {
namespace {

// Names two causes because the application-wide allow is disabled for either: an unsigned group,
// or rules that are not lossless.
constexpr const char* appPausedReason =
    "This app has no identity to key a rule on, or your rules file is paused. See the Rules screen.";
// Names a single cause: lifting an endpoint's block removes a rule that already exists, so no
// identity is needed for it.
constexpr const char* endpointPausedReason =
    "Editing is paused: your rules file contains rules this version of Brackenfold can\xE2\x80\x99t read. See the "
    "Rules screen.";

// Holds references to the group and the flow, so it must not outlive them. The three fields after
// them have to be filled in before any of the texts is asked for, since the defaults would
// describe an address block with an empty destination.
struct Wording {
    const AppGroupVM& group;
    const FlowVM& flow;
    std::string dest;
    bool proxyCanEnforce = false;
    bool blockNamesHost = false;

    const std::string& name() const { return group.name; }
    const std::string& ip() const { return flow.ip; }
    // An empty host name counts as none, so that no text is built around a blank.
    bool hasHostname() const { return flow.hostname && !flow.hostname->empty(); }

    std::string scopeLine() const {
        if (blockNamesHost) return "Blocks " + dest + " for " + name() + ". Nothing else this app uses is affected.";
        // For a flow with a host name, getting here while eligible for the proxy means that
        // site-blocking is off, hence the advice to turn it on.
        if (flow.canProxyEnforceHost(group.bundleId)) {
            return "This site\xE2\x80\x99s name was read from " + name() +
                   "\xE2\x80\x99s traffic, not reported by the system. Turn on site-blocking (Settings) to block it "
                   "by name \xE2\x80\x94 for now Block stops its address (" +
                   ip() + ") for " + name() + ".";
        }
        if (flow.hostFromSNI) {
            return "This connection\xE2\x80\x99s name was recognised from traffic, not reported by the system "
                   "\xE2\x80\x94 so Block stops its address (" +
                   ip() + ") for " + name() + ".";
        }
        return "The system reported no site name here, so Block stops this address (" + ip() + ") for " + name() +
               ".";
    }

    // Follows the same flag as the scope line, so the question and the line under it name the same
    // thing.
    std::string blockTitle() const { return blockNamesHost ? "Block " + dest + "?" : "Block this address?"; }

    // The order of the branches matters, since each later one relies on the earlier ones having
    // ruled something out.
    std::string blockMessage() const {
        const std::string othersKeepWorking = "Every other destination " + name() + " uses keeps working";
        if (proxyCanEnforce) {
            return "Brackenfold\xE2\x80\x99s site-blocking will stop " + name() + " from reaching " + dest +
                   ": it reads the site name the browser sends in the clear and drops the connection before it "
                   "completes. " +
                   othersKeepWorking + ", and you can allow it again anytime from here.";
        }
        if (hasHostname() && !flow.hostFromSNI) {
            return "Brackenfold will stop " + name() + " from connecting to " + dest + ". " + othersKeepWorking +
                   ", and you can allow it again anytime from here.";
        }
        // Eligible for the proxy but not caught by the first branch, so site-blocking must be off.
        if (flow.canProxyEnforceHost(group.bundleId)) {
            return "\xE2\x80\x9C" + dest + "\xE2\x80\x9D was read from " + name() +
                   "\xE2\x80\x99s own traffic, not reported by the system, so the filter can\xE2\x80\x99t match it "
                   "by name. Turn on site-blocking in Settings to block browser sites like this by name. For now "
                   "Brackenfold will block the address " +
                   ip() + " for " + name() + " \xE2\x80\x94 that stops this connection. " + othersKeepWorking + ".";
        }
        // A reported name was handled above, so without hostFromSNI there is no name at all here.
        // What remains after this is a name read from traffic that the proxy cannot enforce.
        if (!flow.hostFromSNI) {
            return "The system didn\xE2\x80\x99t report a site name for this connection, so Brackenfold will block "
                   "the address " +
                   ip() + " for " + name() + ". " + othersKeepWorking + ".";
        }
        return "\xE2\x80\x9C" + dest + "\xE2\x80\x9D was recognised from traffic, not reported by the system, so the "
               "filter can\xE2\x80\x99t match it by name at verdict time. Brackenfold will block the address " +
               ip() + " for " + name() + " \xE2\x80\x94 that stops this connection now. " + othersKeepWorking + ".";
    }
};

// Whether a rule's scope names a site rather than an address.
bool namesSite(const StoredRule::Scope& scope) {
    // Address, port and any-endpoint scopes don't depend on a name, so they apply even when the
    // filter saw only the address.
    return std::holds_alternative<StoredRule::Scope::Host>(scope.value) ||
           std::holds_alternative<StoredRule::Scope::DomainSuffix>(scope.value);
}

// The scope a found rule names: a port rule decides an endpoint too.
std::string foundScopeText(const StoredRule::Scope& scope) {
    if (const auto* port = std::get_if<StoredRule::Scope::Port>(&scope.value)) {
        return "port " + std::to_string(port->port);
    }
    return scopeText(scope);
}

// Where the engine tries a rule: by scope (address, host, domain, port, any
// endpoint), a rule on the exact identifier just before a family rule of the
// same scope; of equal ranks the earlier in the list decides (of two family
// rules, the longer root first), and a rule the store adds goes to the end.
int engineRank(const StoredRule& rule) {
    // The steps of two leave room for the family variant in between. An exact host rule ranks 2, a
    // family host rule 3 and an exact domain rule 4, so scope outweighs process: even a family
    // address rule, at 1, goes before an exact host rule. A new scope type without a case here
    // fails to compile.
    const int base = std::visit(nerit::Overloaded{
                                    [](const StoredRule::Scope::RemoteIp&) { return 0; },
                                    [](const StoredRule::Scope::Host&) { return 2; },
                                    [](const StoredRule::Scope::DomainSuffix&) { return 4; },
                                    [](const StoredRule::Scope::Port&) { return 6; },
                                    [](const StoredRule::Scope::AnyEndpoint&) { return 8; },
                                },
                                rule.scope.value);
    return base + (std::holds_alternative<StoredRule::Process::SignatureFamily>(rule.process.value) ? 1 : 0);
}

// How a block of this endpoint gets past the allow that lets it through now.
enum class PastTheAllow {
    // The block is tried first: it is added and the allow keeps deciding
    // whatever else it covers.
    addBeside,
    // The allow would still be tried first, and it names this application
    // alone: it becomes the block.
    replace,
    // The allow would still be tried first, and it is a family rule of a
    // wider family: turning it into a block would block that whole family,
    // so a block on this application's own identifier goes before it.
    outrankOnIdentifier,
};

PastTheAllow pastTheAllow(const AppGroupVM& group, const StoredRule& block, const StoredRule& allow) {
    // Strictly less, because on a tie the earlier rule wins and a new block goes to the end. A
    // family host block (3) beats a family domain allow (5) and is added beside it, but not a
    // family host allow (3).
    if (engineRank(block) < engineRank(allow)) return PastTheAllow::addBeside;
    const StoredRule::Process identifier{StoredRule::Process::Signature{group.bundleId}};
    // The allow covers just this application if it has the process a block would be given or names
    // the exact identifier. Either way, changing it takes nothing from a wider family.
    if (allow.process == block.process || allow.process == identifier) return PastTheAllow::replace;
    return PastTheAllow::outrankOnIdentifier;
}

// The block takes over the allow's process and scope, not those of the block first planned. With
// an address allow in the way of a host block, the address is what gets blocked, and the title
// says so. No removal is listed, so this counts on the store to put the new rule in the place of
// the one with the same process and scope.
PendingDecision replacingBlock(const AppGroupVM& group, const StoredRule& allow) {
    const std::string target = foundScopeText(allow.scope);
    return {.title = "Block " + target + "?",
            .message = "Your allow rule for " + target + " becomes a block, so " + group.name +
                       " can no longer reach it. Every other destination " + group.name +
                       " uses keeps working, and you can allow it again anytime from here.",
            .confirmLabel = "Block",
            .destructive = true,
            .change = group.isSigned ? RuleChange{.addition = StoredRule{allow.process, allow.scope, false}}
                                     : RuleChange{}};
}

// Keeps the allow's scope and narrows the process to the exact identifier, which ranks one step
// earlier. Against a family address allow (1) the block gets rank 0, whereas a host block at 2 or
// 3 would never be reached. The allow itself is left as it is.
PendingDecision blockBeforeFamilyAllow(const AppGroupVM& group, const StoredRule& allow) {
    const std::string target = foundScopeText(allow.scope);
    return {.title = "Block " + target + "?",
            .message = "Brackenfold will stop " + group.name + " from reaching " + target + ". Your allow rule for " +
                       target + " stays in force for the other programs it covers. Every other destination " +
                       group.name + " uses keeps working, and you can allow it again anytime from here.",
            .confirmLabel = "Block",
            .destructive = true,
            .change = group.isSigned
                          ? RuleChange{.addition = StoredRule{{StoredRule::Process::Signature{group.bundleId}},
                                                              allow.scope, false}}
                          : RuleChange{}};
}

}  // namespace

RuleChange appDecisionChange(const AppGroupVM& group, bool allow) {
    // Without a signed identity there is nothing to key a rule on. The empty change lets the
    // confirmation be built all the same, but applying it writes nothing.
    if (!group.isSigned) return {};
    return {.addition = appWideRule(group.bundleId, allow)};
}

DecisionState decisionContext(const AppGroupVM& group, const FlowVM& flow, const InspectorRules& rules,
                              bool proxyEnabled) {
    Wording wording{.group = group, .flow = flow};
    // Set after construction because it needs hasHostname, which reads the references.
    wording.dest = wording.hasHostname() ? flow.host : flow.ip;
    wording.proxyCanEnforce = proxyEnabled && flow.canProxyEnforceHost(group.bundleId);
    // A name read from traffic counts only when the proxy enforces it. With site-blocking off,
    // such a flow is treated as a bare address from here on, both in the rule lookup and in the
    // texts.
    wording.blockNamesHost = wording.hasHostname() && (!flow.hostFromSNI || wording.proxyCanEnforce);

    // The flow as the filter (or, for a browser, the site-blocking proxy)
    // judges it: a name learned only from the traffic reaches neither, so a
    // rule on that name decides nothing.
    const std::string& address = flow.rawIP.empty() ? flow.ip : flow.rawIP;
    // The view points into flow.hostname and is valid only as long as the flow is. The dereference
    // is covered by blockNamesHost, which requires a host name that isn't empty.
    const std::optional<std::string_view> host =
        wording.blockNamesHost ? std::optional<std::string_view>(*flow.hostname) : std::nullopt;
    const std::optional<StoredRule> found = rules.endpointRule(group.bundleId, host, address, flow.port);
    // The decision is optional: this is true only when it holds false, so an application without a
    // decision doesn't count as blocked.
    const bool appBlocked = group.decision == false;
    const bool foundBlocks = found && !found->allow;
    const bool foundAllows = found && found->allow;
    // An allow on a name only site blocking read lets nothing through: the
    // filter judged the bare address, and site blocking only blocks.
    const bool allowOnUnseenName = foundAllows && flow.hostFromSNI && namesSite(found->scope);
    const bool allowApplies = foundAllows && !allowOnUnseenName;

    DecisionState state;
    // The endpoint's own rule decides before the application-wide one.
    state.isBlocked = foundBlocks || (!allowApplies && appBlocked);
    state.dest = wording.dest;
    state.scopeLine = wording.scopeLine();

    // Stays empty when no allow was found or nothing names the endpoint.
    std::optional<PastTheAllow> past;
    if (const auto options = EndpointRuleOption::options(flow, group.bundleId, proxyEnabled); !options.empty()) {
        // The first option decides the scope of the block. It is built even for an unsigned group,
        // because its rank and wording are still needed; the change is left empty further down.
        const StoredRule block{appRuleProcess(group.bundleId), options.front().scope, false};
        if (foundAllows) past = pastTheAllow(group, block, *found);
        if (past == PastTheAllow::replace) {
            state.scopeLine =
                "Blocks " + foundScopeText(found->scope) + " for " + group.name + ", in place of your allow rule.";
            state.blockDecision = replacingBlock(group, *found);
        } else if (past == PastTheAllow::outrankOnIdentifier) {
            state.scopeLine = "Blocks " + foundScopeText(found->scope) + " for " + group.name +
                              ". Nothing else this app uses is affected.";
            state.blockDecision = blockBeforeFamilyAllow(group, *found);
        } else {
            state.blockDecision = PendingDecision{
                .title = wording.blockTitle(),
                .message = wording.blockMessage(),
                .confirmLabel = "Block",
                .destructive = true,
                .change = group.isSigned ? RuleChange{.addition = block} : RuleChange{},
            };
        }
    }

    // Offered in every case, whatever was found for the endpoint. The message also lists the allow
    // rules that would survive, since an endpoint's own rule goes before the application-wide
    // block.
    state.blockAppDecision = {
        .title = "Block all of " + group.name + "?",
        .message = "This blocks every connection " + group.name + " makes, not just this one. " +
                   group.ruleScopeNote() + allowsStillInForce(rules.rules(), group.bundleId),
        .confirmLabel = "Block app",
        .destructive = true,
        .change = appDecisionChange(group, false),
    };

    // Tested before the application-wide block because this is the rule that decides. If both are
    // in force, lifting this one leaves the other standing, which is why the message says that the
    // destination then follows the rule for the app. Together the two branches cover exactly the
    // cases where isBlocked is true; otherwise the allow fields keep their defaults.
    if (foundBlocks) {
        const std::string target = foundScopeText(found->scope);
        state.inForceLine = "Blocked \xE2\x80\x94 " + target;
        state.allowDecision = {
            .title = "Allow " + state.dest + " again?",
            .message = "Removes the block on " + target + " for " + group.name +
                       ". This destination then follows your rule for the app, or the default \xE2\x80\x94 it "
                       "isn\xE2\x80\x99t pinned to an allow list.",
            .confirmLabel = "Allow",
            .change = {.removals = {*found}},
        };
        state.allowEnabled = rules.lossless();
        // Set even while the control is enabled, so the reason has to be read together with
        // allowEnabled.
        state.allowDisabledReason = endpointPausedReason;
    } else if (appBlocked && !allowApplies) {
        state.inForceLine = "Blocked \xE2\x80\x94 every connection from " + group.name;
        state.allowDecision = {
            .title = "Allow all of " + group.name + "?",
            .message = group.name +
                       " is currently blocked entirely. Allowing it lets every connection it makes through again. " +
                       group.ruleScopeNote(),
            .confirmLabel = "Allow",
            .change = appDecisionChange(group, true),
        };
        // Allowing the application adds a rule, so unlike lifting an endpoint's block it needs an
        // identity as well as writable rules.
        state.allowEnabled = group.isSigned && rules.lossless();
        state.allowDisabledReason = appPausedReason;
    }

    if (foundAllows) {
        // Only a block that takes the allow's place replaces it.
        std::string afterBlocking = "Blocking replaces it.";
        if (past == PastTheAllow::addBeside) {
            afterBlocking = "Blocking keeps it for the rest of " + foundScopeText(found->scope) + ".";
        } else if (past == PastTheAllow::outrankOnIdentifier) {
            afterBlocking = "Blocking keeps it for the other programs it covers.";
        }
        // Only worth explaining when the application is blocked, because then the user sees an
        // allow rule and a blocked connection at the same time.
        if (allowOnUnseenName && appBlocked) {
            state.existingAllowNote = "Your allow rule for " + foundScopeText(found->scope) +
                                      " doesn\xE2\x80\x99t reach this connection: the filter judges it by its "
                                      "address, without the name, and blocks every connection from " +
                                      group.name + ". Site blocking reads the name only to block.";
        } else {
            state.existingAllowNote =
                appBlocked ? "Every other connection from " + group.name +
                                 " is blocked, but your allow rule lets this one through. " + afterBlocking
                           : "An allow rule is set for this endpoint. " + afterBlocking;
        }
    }
    return state;
}

}  // namespace brackenfold::app
