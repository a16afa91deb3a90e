#pragma once

#include <string>

#include "core/ffi/records.hpp"

namespace nerit {

// Whether a family rule with this root covers the signing identifier: the
// engine's own matcher, so the app never re-implements it. False for a root
// the engine would refuse.
bool signature_in_family(std::string root, std::string signing_id) noexcept;

// True for a scope that converts and can only match flows whose host name is
// known (Host, DomainSuffix).
bool rule_scope_requires_hostname(RuleScope scope) noexcept;

}  // namespace nerit
