/*
 * Compares host names and signing identifiers at dot boundaries, working on borrowed views without
 * copying. Host checks first drop one final dot, while family checks first validate the root.
 */
#include "core/rules/matching.hpp"

#include <cstddef>

namespace nerit::rules {

std::string_view without_root_dot(std::string_view name) {
    // A lone "." is left as it is, so it never becomes the empty name.
    if (name.size() > 1 && name.ends_with('.')) name.remove_suffix(1);
    return name;
}

bool same_host(std::string_view host, std::string_view wanted) {
    return without_root_dot(host) == without_root_dot(wanted);
}

bool matches_domain(std::string_view host, std::string_view suffix) {
    const std::size_t first = suffix.find_first_not_of('.');
    if (first == std::string_view::npos) return false;
    suffix = without_root_dot(suffix.substr(first));
    host = without_root_dot(host);
    if (host == suffix) return true;
    return host.size() > suffix.size() && host.ends_with(suffix) &&
           host[host.size() - suffix.size() - 1] == '.';
}

bool is_valid_family_root(std::string_view root) {
    std::size_t pieces = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = root.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? root.size() : dot;
        // Also catches a trailing dot, which leaves start at the end of the text.
        if (end == start) return false;
        ++pieces;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return pieces >= 3;
}

bool in_family(std::string_view root, std::string_view signing_id) {
    if (!is_valid_family_root(root)) return false;
    if (signing_id == root) return true;
    return signing_id.size() > root.size() && signing_id.starts_with(root) && signing_id[root.size()] == '.';
}

}  // namespace nerit::rules
