/*
 * Sorts rule positions into groups by the process each rule names, then finds the earliest
 * covering rule by looking only at groups the flow's identity can reach. The groups hold positions
 * in the evaluation order, not rules, so first_match must get the same rules and order that
 * rebuild last saw. After a change to either, rebuild has to run before the next lookup.
 */
#include "core/rules/rule_index.hpp"

#include "core/flow/overloaded.hpp"
#include "core/rules/matching.hpp"

namespace nerit::rules {
namespace {

// Host and suffix scopes never cover a flow without a host; address and port scopes don't need
// one.
bool scope_matches(const Scope& rule_scope, const flow::Endpoint& endpoint) {
    return std::visit(Overloaded{
                          [](const scope::AnyEndpoint&) { return true; },
                          [&](const scope::Host& wanted) {
                              return endpoint.host && same_host(*endpoint.host, wanted.host);
                          },
                          [&](const scope::DomainSuffix& wanted) {
                              return endpoint.host && matches_domain(*endpoint.host, wanted.suffix);
                          },
                          [&](const scope::Port& wanted) { return endpoint.port == wanted.port; },
                          [&](const scope::RemoteIp& wanted) { return endpoint.ip == wanted.ip; },
                      },
                      rule_scope);
}

}  // namespace

void RuleIndex::rebuild(const std::vector<Rule>& rules, const std::vector<std::size_t>& order) {
    by_signature_.clear();
    by_family_root_.clear();
    by_path_.clear();
    unknown_.clear();
    // Walking upwards keeps each group ascending, which lets first_match stop early. With order
    // {2, 5, 4}, rule 4 is stored as position 2.
    for (std::size_t position = 0; position < order.size(); ++position) {
        std::visit(Overloaded{
                       [&](const process_match::Signature& m) { by_signature_[m.id].push_back(position); },
                       [&](const process_match::Path& m) { by_path_[m.path].push_back(position); },
                       [&](const process_match::Unknown&) { unknown_.push_back(position); },
                       [&](const process_match::SignatureFamily& m) {
                           // A family rule with an invalid root matches nothing.
                           if (is_valid_family_root(m.root)) by_family_root_[m.root].push_back(position);
                       },
                   },
                   rules[order[position]].process);
    }
}

// Null means that no rule names this key. The pointer leads into the map and must not be kept
// across a rebuild.
const RuleIndex::Positions* RuleIndex::find(const Groups& groups, std::string_view key) {
    const auto found = groups.find(key);
    return found == groups.end() ? nullptr : &found->second;
}

std::optional<std::size_t> RuleIndex::first_match(const std::vector<Rule>& rules,
                                                  const std::vector<std::size_t>& order,
                                                  const flow::Flow& flow) const {
    std::optional<std::size_t> best;  // a position in `order`
    const auto consider = [&](const Positions* group) {
        if (group == nullptr) return;
        for (const std::size_t position : *group) {
            // Positions ascend, so nothing later in this group can beat the best one found so far.
            if (best && position >= *best) return;
            if (scope_matches(rules[order[position]].scope, flow.endpoint)) {
                best = position;
                return;
            }
        }
    };

    std::visit(Overloaded{
                   [&](const flow::SignatureIdentity& signature) {
                       const std::string_view id = signature.id;
                       consider(find(by_signature_, id));
                       if (by_family_root_.empty()) return;
                       // Every root the identifier could extend: itself and
                       // each prefix that ends just before a dot.
                       consider(find(by_family_root_, id));
                       // For "a.b.c.d" this tries "a", "a.b" and "a.b.c". The sequence of lookups
                       // doesn't affect the result, because consider keeps the lowest position.
                       for (std::size_t dot = id.find('.'); dot != std::string_view::npos;
                            dot = id.find('.', dot + 1)) {
                           consider(find(by_family_root_, id.substr(0, dot)));
                       }
                   },
                   [&](const flow::PathIdentity& path) { consider(find(by_path_, path.path)); },
                   [&](const flow::UnknownIdentity&) { consider(&unknown_); },
               },
               flow.process.identity());

    if (!best) return std::nullopt;
    // Turns the position back into an index into the rules, which is what the caller uses.
    return order[*best];
}

}  // namespace nerit::rules
