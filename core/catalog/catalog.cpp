/*
 * Turns the embedded tables into one shared Catalog and answers application queries from it. A
 * signing identifier is trimmed and lower-cased, looked up exactly, and only on a miss compared
 * with app_keys to find its longest parent. A match points into the shared instance, so it stays
 * valid after the key used for the lookup is gone.
 */
#include "core/catalog/catalog.hpp"

#include "core/catalog/ascii_case.hpp"
#include "core/catalog/embedded_tables.hpp"
#include "core/catalog/rows.hpp"
#include "core/flow/text.hpp"

namespace nerit::catalog {
namespace {

// The longest catalogued key that `key` extends at a component boundary;
// a later key replaces an earlier one only when strictly longer.
std::optional<std::string_view> longest_parent_key(const Catalog& data, std::string_view key) {
    std::optional<std::string_view> best;
    for (const std::string& candidate : data.app_keys) {
        if (is_component_prefix(candidate, key) && (!best || candidate.size() > best->size())) best = candidate;
    }
    return best;
}

}  // namespace

Catalog build_catalog(std::string_view app_table, std::string_view host_table, std::string_view ip_table) {
    Catalog data;
    for (auto& [key, entry] : parse_rows(app_table, true)) {
        // The key is copied here first because the next line moves it away. A repeated key stands
        // in app_keys twice but has one entry in apps.
        data.app_keys.push_back(key);
        data.apps.insert_or_assign(std::move(key), std::move(entry));
    }
    data.hosts = parse_rows(host_table, false);
    for (auto& [key, entry] : parse_rows(ip_table, false)) {
        if (auto range = IpCidr::parse(key)) data.ips.emplace_back(*range, std::move(entry));
    }
    return data;
}

const Catalog& catalog() {
    // A function-local static is initialized once even when several threads make the first call
    // together.
    static const Catalog instance =
        build_catalog(embedded::app_table, embedded::host_table, embedded::ip_table);
    return instance;
}

bool is_component_prefix(std::string_view key, std::string_view id) {
    if (key == "com.apple" || key == "com") return false;
    if (key.find('.') == std::string_view::npos) return false;
    // The length test comes first, so the index is in range. For the 17-byte key
    // com.brave.browser, com.brave.browserhelper has an h at index 17 and is refused.
    return id.size() > key.size() && id.starts_with(key) && id[key.size()] == '.';
}

std::optional<AppMatch> lookup_app(std::string_view key) {
    if (key.empty()) return std::nullopt;
    const Catalog& data = catalog();
    if (const auto exact = data.apps.find(key); exact != data.apps.end()) {
        return AppMatch{&exact->second, false};
    }
    const auto parent = longest_parent_key(data, key);
    if (!parent) return std::nullopt;
    // This find cannot miss, because build_catalog puts every key of app_keys into apps as well.
    return AppMatch{&data.apps.find(*parent)->second, true};
}

std::optional<CatalogEntry> catalog_app(std::string_view signing_id) {
    const auto match = lookup_app(to_lower_ascii(flow::trim_white_space(signing_id)));
    if (!match) return std::nullopt;
    return match->entry->to_ffi(match->is_helper);
}

std::optional<std::string> catalog_family_root(std::string_view signing_id) {
    const std::string_view trimmed = flow::trim_white_space(signing_id);
    const std::string lowered = to_lower_ascii(trimmed);
    if (lowered.empty()) return std::nullopt;
    const Catalog& data = catalog();
    if (data.apps.contains(lowered)) return std::string(trimmed);
    const auto parent = longest_parent_key(data, lowered);
    if (!parent) return std::nullopt;
    // Lower-casing keeps the byte length, so the cut lands on the same "."
    // in the caller's own spelling.
    return std::string(trimmed.substr(0, parent->size()));
}

}  // namespace nerit::catalog
