#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/rules/rule.hpp"

namespace nerit::rules {

// The rules document (rules.json): compact JSON of the default policy and the
// rules in insertion order. This writer is its only producer.
std::string write_document(const RuleSet& set);

// All or nothing: the rule set when the whole text is a valid document, else
// nothing. Strict about what it accepts (duplicate members, number forms,
// address forms, a byte-order mark, trailing text); skips unknown members.
std::optional<RuleSet> read_document(std::string_view text);

}  // namespace nerit::rules
