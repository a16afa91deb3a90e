/*
 * Finds the catalog entry of a host name by trimming and lower-casing it, comparing it with each
 * host row, and keeping the longest suffix that ends on a label boundary.
 */
#include <cstddef>

#include "core/catalog/ascii_case.hpp"
#include "core/catalog/catalog.hpp"
#include "core/flow/text.hpp"

namespace nerit::catalog {
namespace {

// The longest name DNS can carry, without its final dot.
constexpr std::size_t max_host_length = 253;

bool matches_suffix(std::string_view host, std::string_view suffix) {
    if (host == suffix) return true;
    // The size test comes first so that the index cannot wrap; the dot test keeps "notexample.com"
    // from matching "example.com".
    return host.size() > suffix.size() && host.ends_with(suffix) && host[host.size() - suffix.size() - 1] == '.';
}

}  // namespace

std::optional<CatalogEntry> catalog_host(std::string_view host) {
    std::string name = to_lower_ascii(flow::trim_white_space(host));
    if (name.ends_with('.')) name.pop_back();
    if (name.empty() || name.size() > max_host_length) return std::nullopt;

    const std::pair<std::string, Entry>* best = nullptr;
    for (const auto& row : catalog().hosts) {
        if (matches_suffix(name, row.first) && (!best || row.first.size() > best->first.size())) best = &row;
    }
    if (!best) return std::nullopt;
    return best->second.to_ffi(false);
}

}  // namespace nerit::catalog
