#pragma once

// Which app-wide rule decides an application, picked exactly as the rule
// engine picks it: among the rules with the any-endpoint scope, a rule on the
// exact signing identifier comes before every family rule, and of several
// family rules whose root the identifier extends the one with the longest
// root, the narrowest family it belongs to (for one root, the earliest in the
// list). The monitor's badge, the review state and the inspector all ask this
// one question, so none of them can show a decision the engine does not apply.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/services/rules/stored_rule.hpp"

namespace brackenfold::app {

class AppDecisions {
public:
    // Decides nothing.
    AppDecisions() = default;
    // `rules` in list order, the order the engine was given them in.
    explicit AppDecisions(const std::vector<StoredRule>& rules);

    // The rule that decides every connection of the application not decided
    // by a rule on its endpoint, or null. Valid while this object lives.
    const StoredRule* decidingRule(std::string_view signingId) const;
    // Whether the user has decided about the application as a whole, allow
    // or block: some rule above decides it. Rules on single endpoints leave
    // the rest of its traffic to the default posture, so they decide nothing
    // here, whether keyed on the identifier or on a family. The review queue,
    // its count, the sidebar's badge and the phase all ask this one question.
    bool isDecided(std::string_view signingId) const { return decidingRule(signingId) != nullptr; }

    // Equal when every application gets the same decision from the same rule.
    friend bool operator==(const AppDecisions&, const AppDecisions&) = default;

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    using FirstByKey = std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>;

    // The first app-wide rule per signing identifier and per valid family
    // root, each an index into `rules_`, which keeps list order.
    std::vector<StoredRule> rules_;
    FirstByKey bySignature_;
    FirstByKey byFamilyRoot_;
};

}  // namespace brackenfold::app
