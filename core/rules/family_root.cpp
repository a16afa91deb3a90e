/*
 * Trims the identifier, takes its catalogued root or else the trimmed text, and returns that only
 * if it is valid.
 */
#include "core/rules/family_root.hpp"

#include "core/catalog/catalog.hpp"
#include "core/flow/text.hpp"
#include "core/rules/matching.hpp"

namespace nerit::rules {

std::optional<std::string> family_root(std::string_view signing_id) {
    const std::string_view trimmed = flow::trim_white_space(signing_id);
    std::string root = catalog::catalog_family_root(trimmed).value_or(std::string(trimmed));
    // Checked after the fallback, so a catalogued root such as notion.id is refused too.
    if (!is_valid_family_root(root)) return std::nullopt;
    return root;
}

}  // namespace nerit::rules
