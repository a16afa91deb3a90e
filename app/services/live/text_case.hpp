#pragma once

// Unicode case and the user's collation for the live views. Texts here are
// almost always ASCII host names, identifiers and state words, so ASCII takes
// a fast path and only other text pays for full Unicode rules.

#include <memory>
#include <string>
#include <string_view>

namespace brackenfold::app {

std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// The first user-perceived character upper-cased, then the rest unchanged;
// empty for empty text.
std::string firstCharacterUppercased(std::string_view text);
// Only that first character, upper-cased.
std::string firstCharacterOnlyUppercased(std::string_view text);

// Compares texts case-insensitively under the user's locale. One instance
// per sort: it is not shared between threads.
class LocalizedOrder {
public:
    LocalizedOrder();
    ~LocalizedOrder();
    LocalizedOrder(const LocalizedOrder&) = delete;
    LocalizedOrder& operator=(const LocalizedOrder&) = delete;

    // Negative, zero or positive, as `a` sorts before, with or after `b`.
    int compare(std::string_view a, std::string_view b) const;

private:
    struct Collator;
    std::unique_ptr<Collator> collator_;
};

}  // namespace brackenfold::app
