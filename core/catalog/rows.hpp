#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/catalog/entry.hpp"

namespace nerit::catalog {

// The table token of a category ("system", "browser", ..., "telemetry").
// Unknown has none: no row can produce it.
std::optional<Category> category_from_token(std::string_view token);

// Parses one embedded table into (lower-cased key, entry) pairs in table
// order. `has_expects` selects the application table's six-field layout
// (key, name, vendor, category, expected signer, description) over the
// five-field layout of the host and address tables. Malformed rows are
// skipped without a trace: the tables are ours and checked by tests, and a
// slip must cost one row, never the catalog.
std::vector<std::pair<std::string, Entry>> parse_rows(std::string_view text, bool has_expects);

}  // namespace nerit::catalog
