/*
 * Builds the WHERE text and its values side by side. Each condition stores its value first and
 * takes the resulting count as its placeholder number, so the order of the checks fixes the
 * numbering and the values have to be bound in that same order.
 */
#include "core/history/filter.hpp"

#include "core/flow/text.hpp"

namespace nerit::history {

std::string escape_like(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '\\') escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

WhereClause build_filter(const HistoryFilter& filter) {
    WhereClause clause;
    std::vector<std::string> conditions;
    // Without since_ms, an until_ms of 7 is the first value pushed: the size becomes 1 and its
    // condition reads ?1.
    const auto add = [&](Parameter value) {
        clause.parameters.push_back(std::move(value));
        return std::to_string(clause.parameters.size());
    };

    if (filter.since_ms) conditions.push_back("last_seen_ms >= ?" + add(*filter.since_ms));
    if (filter.until_ms) conditions.push_back("last_seen_ms <= ?" + add(*filter.until_ms));
    if (filter.text) {
        const auto text = flow::trim_white_space(*filter.text);
        // Blank text counts as no text; otherwise the pattern would be %%, which matches every
        // process_name that is not null.
        if (!text.empty()) {
            // One parameter, referred to four times.
            std::string pattern = "%";
            // Escaped before the outer percent signs go on, because those two must stay wildcards:
            // 50%_off becomes %50\%\_off%.
            pattern += escape_like(text);
            pattern += '%';
            const auto n = add(std::move(pattern));
            conditions.push_back("(process_name LIKE ?" + n + " ESCAPE '\\' OR signing_id LIKE ?" + n +
                                 " ESCAPE '\\' OR host       LIKE ?" + n + " ESCAPE '\\' OR ip         LIKE ?" +
                                 n + " ESCAPE '\\')");
        }
    }

    for (const auto& condition : conditions) {
        clause.where += clause.where.empty() ? "WHERE " : " AND ";
        clause.where += condition;
    }
    return clause;
}

}  // namespace nerit::history
