#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/ffi/history_records.hpp"

namespace nerit::history {

using Parameter = std::variant<std::int64_t, std::string>;

// A WHERE text and the values for its numbered parameters, ?1 upwards.
// Outside input only ever travels in `parameters`, never in `where`.
struct WhereClause {
    std::string where;
    std::vector<Parameter> parameters;
};

// The conditions of `filter` (its page excluded) as a WHERE text: empty when
// nothing is asked, else "WHERE " and the clauses joined by " AND ".
WhereClause build_filter(const HistoryFilter& filter);

// Puts a backslash before every "%", "_" and "\" so that LIKE ... ESCAPE '\'
// matches the text literally.
std::string escape_like(std::string_view text);

}  // namespace nerit::history
