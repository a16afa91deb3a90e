#pragma once

#include <string_view>

namespace nerit::rules {

// A fully qualified name ("example.com.") names the same host as the name
// without the root's final dot, and servers pick their site without it:
// both spellings are compared without it.
std::string_view without_root_dot(std::string_view name);

// Whether `host` and `wanted` name the same host. Case-sensitive.
bool same_host(std::string_view host, std::string_view wanted);

// True when `host` equals `suffix` (leading dots removed) or ends in "." plus
// it, either compared without the root's final dot. Case-sensitive; nothing
// else is trimmed. An empty suffix matches nothing.
bool matches_domain(std::string_view host, std::string_view suffix);

// At least three dot-separated components, none empty.
bool is_valid_family_root(std::string_view root);

// The identifier is the root itself or extends it at a component boundary;
// never true for an invalid root.
bool in_family(std::string_view root, std::string_view signing_id);

}  // namespace nerit::rules
