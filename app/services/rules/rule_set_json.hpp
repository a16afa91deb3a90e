#pragma once

// The app's tolerant reader of the rules document. The core owns the format
// and is strict; this reader only wants the user's rules as StoredRule
// values for the screens. It keeps every rule it can represent, in document
// order, skips the others, and says whether it skipped any, so the rule store
// knows whether writing its own list back would lose rules. It never writes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/rules/stored_rule.hpp"

namespace brackenfold::app {

struct RuleSetJSON {
    // One externally tagged value as read: a bare string, a one-member object
    // holding a string or an unsigned integer, or anything else.
    struct Tagged {
        enum class Kind : std::uint8_t { unit, string, number, opaque };
        Kind kind = Kind::opaque;
        std::string name;
        std::string text;
        std::uint64_t number = 0;
    };

    std::vector<StoredRule> rules;
    // True when every rule of the document became a StoredRule.
    bool lossless = true;

    // Absent when the document as a whole cannot be read: not JSON, not an
    // object, "default" missing or not a string, "rules" missing or not an
    // array, or a rule that is not an object or lacks "process", "scope" or
    // "action". Members it does not know are ignored.
    static std::optional<RuleSetJSON> decode(std::string_view document);
};

}  // namespace brackenfold::app
