#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/flow/flow.hpp"
#include "core/rules/rule.hpp"

namespace nerit::rules {

// Answers "which is the first rule, in evaluation order, that covers this
// flow?" without visiting rules written for other programs. Rules are
// grouped by the process they name; a flow can only meet the groups of its
// own signing identifier (and the family roots it extends), or of its path,
// or the unknown group. Within a group, positions ascend, so the first
// covering rule of each group is found by a short walk and the earliest of
// those decides, exactly as one walk over the whole order would.
class RuleIndex {
public:
    // `order` lists indices into `rules` in evaluation order.
    void rebuild(const std::vector<Rule>& rules, const std::vector<std::size_t>& order);

    // The index into `rules` of the deciding rule, if any.
    std::optional<std::size_t> first_match(const std::vector<Rule>& rules, const std::vector<std::size_t>& order,
                                           const flow::Flow& flow) const;

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    // Positions in the evaluation order, ascending.
    using Positions = std::vector<std::size_t>;
    using Groups = std::unordered_map<std::string, Positions, TextHash, std::equal_to<>>;

    static const Positions* find(const Groups& groups, std::string_view key);

    Groups by_signature_;
    Groups by_family_root_;
    Groups by_path_;
    Positions unknown_;
};

}  // namespace nerit::rules
